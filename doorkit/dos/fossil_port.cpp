/*
 * Opens, polls, sends on and closes the caller's line by filling a register record and passing it
 * to the driver's Int14. Call puts Session.FossilPort in DX each time, so the port number must be
 * settled before FossilOpen. Sending goes another way, as one block through the driver's
 * SendBlock. With no driver installed, the first use creates the tty one.
 */
#include "fossil_port.h"

#include <memory>

#include "doorkit.h"
#include "platform/fossil.h"

namespace {

FossilDriver* installed = nullptr;

FossilRegs Call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0) {
  FossilRegs r;
  r.SetAh(function);
  r.SetAl(al);
  r.bx = bx;
  r.cx = cx;
  r.dx = static_cast<uint16_t>(Session.FossilPort);
  Fossil().Int14(r);
  return r;
}

// The standard rate call's parameter byte: rate bits over 03h (8N1).
uint8_t StandardRateByte(uint32_t rate) {
  switch (rate) {
    case 300: return 0x43;
    case 600: return 0x63;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    default: return 0x23;  // 38400, also for 0 and rates the byte cannot name
  }
}

}  // namespace

FossilDriver& Fossil() {
  if (installed == nullptr) {
    static std::unique_ptr<FossilDriver> tty = MakeTtyFossil();
    installed = tty.get();
  }
  return *installed;
}

// Null makes the next Fossil() fall back to the tty driver, which a static keeps for the whole
// run.
void UseFossilDriver(FossilDriver* driver) { installed = driver; }

bool FossilOpen(uint32_t connectRate) {
  if (Call(FossilFn::Init).ax != FossilSignature) return false;
  if (connectRate <= 38400) {
    Call(FossilFn::SetRate, StandardRateByte(connectRate));
  } else {
    // Extended line control: no parity, one stop bit (BX 0), 8 data bits (CH 3).
    const uint8_t cl = connectRate == 57600 ? 0x82 : 0x84;
    // 57600 gives CX 0382h; every other rate above 38400 gives 0384h.
    Call(FossilFn::ExtendedLineControl, 0, 0, static_cast<uint16_t>(0x0300 | cl));
  }
  return true;
}

void FossilSend(std::string_view text) {
  Fossil().SendBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool FossilCharWaiting() { return (Call(FossilFn::Status).Ah() & 0x01) != 0; }

bool FossilGetChar(char* c) {
  *c = 0;
  // The receive call waits for a byte when none is there, so the status bit is checked first.
  if ((Call(FossilFn::Status).Ah() & 0x01) == 0) return false;
  *c = static_cast<char>(Call(FossilFn::ReceiveChar).Al());
  return true;
}

bool FossilCarrier() { return (Call(FossilFn::Status).Al() & 0x80) != 0; }

void FossilLowerDtr() { Call(FossilFn::Dtr, 0); }

void FossilClose() {
  // The flush lets the colour reset leave before Deinit; with the caller gone, queued output is
  // thrown away.
  if (FossilCarrier()) {
    FossilSend("\x1b[0m");
    Call(FossilFn::FlushOutput);
  } else {
    Call(FossilFn::PurgeOutput);
  }
  Call(FossilFn::Deinit);
}

int FossilWaitDescriptor() { return Fossil().WaitDescriptor(); }

int FossilSendWaitDescriptor() { return Fossil().SendWaitDescriptor(); }

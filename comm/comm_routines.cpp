#include "comm_routines.h"

#include <cstdlib>

#include "serial_port.h"
#include "socket.h"
#include "stdio_port.h"
#include "telnet_port.h"

CommPort* ActivePort = nullptr;
int32_t ActivePortKind = 0;

namespace {
// How long the end of the program waits for queued output to reach the line.
constexpr int32_t kExitFlushMs = 2000;

// A door that ends right after its last screen would otherwise lose what
// was still queued: the workers end with the process.
void FinishOutput() {
  if (auto* port = dynamic_cast<QueuedPort*>(ActivePort)) port->FlushOutput(kExitFlushMs);
}

// The socket library's shutdown runs when the program ends, started or not.
const bool shutdownRegistered = [] {
  std::atexit(SocketLibraryShutdown);
  return true;
}();
}  // namespace

void CommCreate(int32_t kind) {
  (void)shutdownRegistered;
  ActivePortKind = kind;
  if (kind == 1) {
    ActivePort = new SerialPort();  // lives until the process ends
  } else if (kind == 2) {
    ActivePort = new TelnetPort();
  } else if (kind == 3) {
    ActivePort = new StdioPort();  // the caller on standard input and output
  } else if (kind == 4) {
    ActivePort = new TelnetPort(false);  // a socket whose telnet the BBS handles
  } else {
    return;
  }
  ActivePort->SetWorkerEntries(ReaderEntry, WriterEntry);
  static const bool flushRegistered = [] {
    std::atexit(FinishOutput);
    return true;
  }();
  (void)flushRegistered;
}

void CommUsePort(CommPort* port, int32_t kind) {
  ActivePort = port;
  ActivePortKind = kind;
}

void CommOpenHandle(int32_t handle) {
  if (ActivePort) ActivePort->OpenHandle(handle);
}
bool CommOpen(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
  return ActivePort && ActivePort->Open(port, baud, dataBits, parity, stopBits);
}
void CommSetDtr(bool state) {
  if (ActivePort) ActivePort->SetDtr(state);
}
bool CommCharReady() { return ActivePort && ActivePort->CharReady(); }
bool CommCarrier() { return ActivePort && ActivePort->Carrier(); }
uint8_t CommReadChar() { return ActivePort ? ActivePort->ReadChar() : 0; }
void CommSendChar(uint8_t ch) {
  if (ActivePort) ActivePort->SendChar(ch);
}
void CommSendBuf(const uint8_t* data, size_t len) {
  if (!ActivePort) return;
  // A piece larger than the queue would wait for room that never comes.
  constexpr size_t kPiece = 4096;
  while (len > 0) {
    const size_t n = len < kPiece ? len : kPiece;
    int32_t written = 0;
    ActivePort->SendBuf(data, static_cast<int32_t>(n), written);
    data += n;
    len -= n;
  }
}
void CommHoldWakes(bool hold) {
  if (ActivePort) ActivePort->HoldWakes(hold);
}
void CommClose() {
  if (ActivePort) ActivePort->Close();
}
int CommInputWaitFd() { return ActivePort ? ActivePort->InputWaitFd() : -1; }

// The workers are started with their worker set, which names its port; a
// start without one runs the loops of ActivePort. A serial port runs its one
// worker loop at either entry.
void ReaderEntry(void* param) {
  auto* set = static_cast<CommWorkerSetBase*>(param);
  CommPort* port = set ? set->Port : ActivePort;
  if (port) port->ReaderLoop(param);
}

void WriterEntry(void* param) {
  auto* set = static_cast<CommWorkerSetBase*>(param);
  CommPort* port = set ? set->Port : ActivePort;
  if (port) port->WriterLoop(param);
}

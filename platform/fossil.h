// The FOSSIL function set (software interrupt 14h) over a tty device.
//
// The DOS kit talks to the caller's modem only through these calls, with the
// registers of the FOSSIL standard. On this machine there is no resident
// driver: TtyFossil answers the calls itself over the serial device of COM
// port p+1 (the FOSSIL port number p is passed in DX), opened with termios,
// raw 8N1, and driven with non-blocking I/O and FdWait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct FossilRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

  uint8_t Ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t Al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t Ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t Cl() const { return static_cast<uint8_t>(cx & 0xFF); }
  void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

// The FOSSIL function numbers (AH) the kit uses.
namespace FossilFn {
inline constexpr uint8_t SetRate = 0x00;
inline constexpr uint8_t SendChar = 0x01;
inline constexpr uint8_t ReceiveChar = 0x02;
inline constexpr uint8_t Status = 0x03;
inline constexpr uint8_t Init = 0x04;
inline constexpr uint8_t Deinit = 0x05;
inline constexpr uint8_t Dtr = 0x06;
inline constexpr uint8_t FlushOutput = 0x08;
inline constexpr uint8_t PurgeOutput = 0x09;
inline constexpr uint8_t ExtendedLineControl = 0x1E;
}  // namespace FossilFn

inline constexpr uint16_t FossilSignature = 0x1954;

// Anything that answers interrupt 14h.
class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One interrupt 14h call: registers in, registers out.
  virtual void Int14(FossilRegs& regs) = 0;
  // A descriptor that becomes readable when input or a hang-up arrives, or -1.
  // Key waits poll it together with the keyboard instead of spinning.
  virtual int WaitDescriptor() const { return -1; }
  // While sent characters still wait in the driver for the line to take
  // them: the descriptor that becomes writable when it can; otherwise -1.
  virtual int SendWaitDescriptor() const { return -1; }
  // Sends a block of characters: what SendChar calls for each of them in
  // turn would do (the standard's write-block function), without a call a
  // character.
  virtual void SendBlock(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      FossilRegs r;
      r.SetAh(FossilFn::SendChar);
      r.SetAl(data[i]);
      Int14(r);
    }
  }
};

// The device of COM port n: $CHALK_COM<n>, else /dev/ttyS<n-1>.
std::string ComDevicePath(int comNumber);

// The stand-in driver over a tty device. One port at a time, as the kit uses.
std::unique_ptr<FossilDriver> MakeTtyFossil();

// A driver for a caller on the process's own input and output descriptors
// (BBS software that runs doors on standard input and output), whatever
// port DX names. Bytes pass as they are; a tty on input is raw while the
// port is open. Sent characters gather in a transmit buffer, as on a serial
// port, and go out in large writes at the next other call (a status poll,
// a flush, a hang-up, the port's close). Carrier is up until the input hangs up (end of input,
// POLLHUP, EIO) or the output cannot be written; dropping DTR ends the
// connection, the descriptors stay open.
std::unique_ptr<FossilDriver> MakeStdioFossil(int inFd = 0, int outFd = 1);

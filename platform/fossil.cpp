#include "platform/fossil.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/fd_wait.h"
#include "platform/fossil_transmit.h"
#include "platform/stdio_line.h"

std::string ComDevicePath(int comNumber) {
  std::string var = "CHALK_COM" + std::to_string(comNumber);
  if (const char* dev = std::getenv(var.c_str()); dev != nullptr && *dev != '\0') return dev;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

namespace {

// Rate of the standard line parameter byte: its top three bits.
speed_t StandardRate(uint8_t al) {
  static constexpr speed_t rates[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
  return rates[al >> 5];
}

// Rate of the extended line control call's CL; unknown codes keep the line as it is.
bool ExtendedRate(uint8_t cl, speed_t* rate) {
  switch (cl) {
    case 0x80: *rate = B19200; return true;
    case 0x81: *rate = B38400; return true;
    case 0x82: *rate = B57600; return true;
    case 0x84: *rate = B115200; return true;
    default: return false;
  }
}

// How long a flush waits for a line that takes nothing.
constexpr int kFlushMs = 2000;

long TtyWrite(int fd, const uint8_t* data, size_t size, int& error) {
  const ssize_t n = write(fd, data, size);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

class TtyFossil final : public FossilDriver {
 public:
  ~TtyFossil() override { Close(); }

  void Int14(FossilRegs& r) override {
    if (r.Ah() == FossilFn::SendChar) {  // one a character: kept to a few instructions
      if (fd_ >= 0) tx_.Put(r.Al());
      return;
    }
    OtherCall(r);
  }

  int WaitDescriptor() const override { return fd_ >= 0 && !hungUp_ && lookahead_ < 0 ? fd_ : -1; }
  int SendWaitDescriptor() const override { return fd_ >= 0 && !hungUp_ && tx_.Pending() > 0 ? fd_ : -1; }
  void SendBlock(const uint8_t* data, size_t size) override {
    if (fd_ >= 0) tx_.Append(data, size);
  }

 private:
  [[gnu::noinline]] void OtherCall(FossilRegs& r) {
    // Every call but a send gives the transmit buffer its turn.
    if (fd_ >= 0) tx_.Push();
    switch (r.Ah()) {
      case FossilFn::Init: Init(r); break;
      case FossilFn::Deinit: Close(); break;
      case FossilFn::SetRate: SetSpeed(StandardRate(r.Al())); Status(r); break;
      case FossilFn::ExtendedLineControl: {
        speed_t rate;
        if (ExtendedRate(r.Cl(), &rate)) SetSpeed(rate);
        break;
      }
      case FossilFn::ReceiveChar: ReceiveChar(r); break;
      case FossilFn::Status: Status(r); break;
      case FossilFn::Dtr: Dtr(r.Al() != 0); break;
      case FossilFn::FlushOutput: Flush(); break;
      case FossilFn::PurgeOutput:
        tx_.Purge();
        if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
        break;
      default: break;
    }
  }

  void Init(FossilRegs& r) {
    Close();
    std::string path = ComDevicePath(r.dx + 1);
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      r.ax = 0;
      return;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
      Close();
      r.ax = 0;
      return;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty queue reads as EAGAIN, not as end of input
    t.c_cc[VTIME] = 0;
    cfsetspeed(&t, B38400);
    tcsetattr(fd_, TCSANOW, &t);
    int lines;
    modemLines_ = ioctl(fd_, TIOCMGET, &lines) == 0;
    hungUp_ = false;
    lookahead_ = -1;
    tx_.Reset(fd_, TtyWrite, &hungUp_);
    r.ax = FossilSignature;
    r.bx = 0x051E;  // revision 5, highest function 1Eh
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    lookahead_ = -1;
    tx_.Purge();
  }

  void SetSpeed(speed_t rate) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
    cfsetspeed(&t, rate);
    tcsetattr(fd_, TCSANOW, &t);
  }

  // Everything sent reaches the line, or the time-out passes: a line that
  // takes nothing (a caller who stopped reading, a stuck handshake) must not
  // hold the door at its end.
  void Flush() {
    if (fd_ < 0 || hungUp_) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushMs);
    if (!tx_.Drain(kFlushMs)) return;
    for (;;) {
      int queued = 0;
      if (hungUp_ || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
      if (std::chrono::steady_clock::now() >= until) return;
      usleep(2000);
    }
  }

  // Reads one byte ahead so that the status can say whether one waits.
  // True when it read (a byte, or "nothing yet") and so saw the line up.
  bool FillLookahead() {
    if (fd_ < 0 || hungUp_ || lookahead_ >= 0) return false;
    unsigned char c;
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) {
      lookahead_ = c;
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // A pseudo-terminal whose other side has closed reads as end of input or EIO.
      hungUp_ = true;
      return false;
    }
    return true;
  }

  bool Carrier(bool lineSeenUp) {
    if (fd_ < 0 || hungUp_) return false;
    if (modemLines_) {
      int lines = 0;
      if (ioctl(fd_, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) != 0;
    }
    // Without modem lines a read that did not fail has shown the line up:
    // this call's, or the one whose byte still waits to be taken.
    if (lineSeenUp || lookahead_ >= 0) return true;
    FdWatch watch{fd_, 0};
    if (FdWait(&watch, 1, 0) > 0 && watch.Any(kFdGone)) hungUp_ = true;
    return !hungUp_;
  }

  void Status(FossilRegs& r) {
    const bool seenUp = FillLookahead();
    uint8_t ah = 0x60;  // output holding register and shift register empty
    if (lookahead_ >= 0) ah |= 0x01;
    uint8_t al = 0x08;  // always set by the standard
    if (Carrier(seenUp)) al |= 0x80;
    r.SetAh(ah);
    r.SetAl(al);
  }

  void ReceiveChar(FossilRegs& r) {
    FillLookahead();
    if (lookahead_ < 0) {
      r.ax = 0x8000;  // nothing there: the timeout bit
      return;
    }
    r.ax = static_cast<uint16_t>(lookahead_);
    lookahead_ = -1;
  }

  void Dtr(bool raise) {
    if (fd_ < 0) return;
    int bit = TIOCM_DTR;
    if (modemLines_) {
      ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bit);
    } else if (!raise) {
      // A pseudo-terminal has no DTR: dropping it ends the connection.
      Close();
      hungUp_ = true;
    }
  }

  int fd_ = -1;
  bool modemLines_ = false;
  bool hungUp_ = false;
  int lookahead_ = -1;
  FossilTransmit tx_;
};

class StdioFossil final : public FossilDriver {
 public:
  StdioFossil(int inFd, int outFd) : in_(inFd), out_(outFd) {}
  ~StdioFossil() override { Deinit(); }

  // Sent characters gather in the transmit buffer, as on a serial port,
  // and go out at the next other call (the status poll before each read).
  void Int14(FossilRegs& r) override {
    if (r.Ah() == FossilFn::SendChar) {
      if (open_) tx_.Put(r.Al());
      return;
    }
    OtherCall(r);
  }

  int WaitDescriptor() const override { return open_ && !hungUp_ && lookahead_ < 0 ? in_ : -1; }
  int SendWaitDescriptor() const override { return open_ && !hungUp_ && tx_.Pending() > 0 ? out_ : -1; }
  void SendBlock(const uint8_t* data, size_t size) override {
    if (open_) tx_.Append(data, size);
  }

 private:
  [[gnu::noinline]] void OtherCall(FossilRegs& r) {
    if (open_) tx_.Push();
    switch (r.Ah()) {
      case FossilFn::Init: Init(r); break;
      case FossilFn::Deinit: Deinit(); break;
      case FossilFn::SetRate: Status(r); break;  // no line settings here
      case FossilFn::ReceiveChar: ReceiveChar(r); break;
      case FossilFn::Status: Status(r); break;
      case FossilFn::Dtr:
        if (r.Al() == 0 && open_) {
          tx_.Drain(kFlushMs);  // what was said before the hang-up still goes out
          hungUp_ = true;
        }
        break;
      case FossilFn::FlushOutput:
        if (open_) tx_.Drain(kFlushMs);
        break;
      case FossilFn::PurgeOutput: tx_.Purge(); break;
      default: break;
    }
  }

  void Init(FossilRegs& r) {
    if (!StdioLineValid(in_) || !StdioLineValid(out_)) {
      r.ax = 0;
      return;
    }
    StdioLineTakeOver(in_);
    open_ = true;
    hungUp_ = false;
    lookahead_ = -1;
    tx_.Reset(out_, StdioLineWrite, &hungUp_);
    r.ax = FossilSignature;
    r.bx = 0x051E;
  }

  void Deinit() {
    if (!open_) return;
    tx_.Drain(kFlushMs);
    tx_.Purge();
    open_ = false;
    StdioLineGiveBack();
  }

  // Reads one byte ahead, only when one waits, so the status never blocks.
  void FillLookahead() {
    if (!open_ || hungUp_ || lookahead_ >= 0) return;
    FdWatch watch{in_, kFdReadable};
    if (FdWait(&watch, 1, 0) <= 0) return;
    uint8_t c;
    int error = 0;
    const long n = StdioLineRead(in_, &c, 1, error);
    if (n == 1) {
      lookahead_ = c;
    } else if (n == 0 || !StdioLineRetry(error)) {
      hungUp_ = true;  // end of input, or EIO from a pseudo-terminal whose other side closed
    }
  }

  void Status(FossilRegs& r) {
    FillLookahead();
    if (open_ && !hungUp_ && lookahead_ < 0 && StdioLineHungUp(in_)) hungUp_ = true;
    uint8_t ah = 0x60;
    if (lookahead_ >= 0) ah |= 0x01;
    uint8_t al = 0x08;
    if (open_ && !hungUp_) al |= 0x80;
    r.SetAh(ah);
    r.SetAl(al);
  }

  void ReceiveChar(FossilRegs& r) {
    FillLookahead();
    if (lookahead_ < 0) {
      r.ax = 0x8000;
      return;
    }
    r.ax = static_cast<uint16_t>(lookahead_);
    lookahead_ = -1;
  }

  int in_, out_;
  bool open_ = false;
  bool hungUp_ = false;
  int lookahead_ = -1;
  FossilTransmit tx_;
};

}  // namespace

std::unique_ptr<FossilDriver> MakeTtyFossil() { return std::make_unique<TtyFossil>(); }

std::unique_ptr<FossilDriver> MakeStdioFossil(int inFd, int outFd) {
  return std::make_unique<StdioFossil>(inFd, outFd);
}

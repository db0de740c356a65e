#include "platform/fossil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

class TtyFossil final : public FossilDriver {
 public:
  ~TtyFossil() override { Close(); }

  void Int14(FossilRegs& r) override {
    switch (r.Ah()) {
      case FossilFn::Init: Init(r); break;
      case FossilFn::Deinit: Close(); break;
      case FossilFn::SetRate: SetSpeed(StandardRate(r.Al())); Status(r); break;
      case FossilFn::ExtendedLineControl: {
        speed_t rate;
        if (ExtendedRate(r.Cl(), &rate)) SetSpeed(rate);
        break;
      }
      case FossilFn::SendChar: SendChar(static_cast<char>(r.Al())); break;
      case FossilFn::ReceiveChar: ReceiveChar(r); break;
      case FossilFn::Status: Status(r); break;
      case FossilFn::Dtr: Dtr(r.Al() != 0); break;
      case FossilFn::FlushOutput:
        if (fd_ >= 0 && !hungUp_) tcdrain(fd_);
        break;
      case FossilFn::PurgeOutput:
        if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
        break;
      default: break;
    }
  }

  int WaitDescriptor() const override { return fd_ >= 0 && !hungUp_ && lookahead_ < 0 ? fd_ : -1; }

 private:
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
    r.ax = FossilSignature;
    r.bx = 0x051E;  // revision 5, highest function 1Eh
  }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    lookahead_ = -1;
  }

  void SetSpeed(speed_t rate) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
    cfsetspeed(&t, rate);
    tcsetattr(fd_, TCSANOW, &t);
  }

  // Waits for room in the output queue like a FOSSIL driver does, but never
  // past a hang-up, which would leave it waiting for good.
  void SendChar(char c) {
    while (fd_ >= 0 && !hungUp_) {
      ssize_t n = write(fd_, &c, 1);
      if (n == 1) return;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        if (p.revents & (POLLHUP | POLLERR)) hungUp_ = true;
        continue;
      }
      hungUp_ = true;  // EIO and the like: the line is gone
    }
  }

  // Reads one byte ahead so that the status can say whether one waits.
  void FillLookahead() {
    if (fd_ < 0 || hungUp_ || lookahead_ >= 0) return;
    unsigned char c;
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) {
      lookahead_ = c;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // A pseudo-terminal whose other side has closed reads as end of input or EIO.
      hungUp_ = true;
    }
  }

  bool Carrier() {
    if (fd_ < 0 || hungUp_) return false;
    if (modemLines_) {
      int lines = 0;
      if (ioctl(fd_, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) != 0;
    }
    pollfd p{fd_, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) hungUp_ = true;
    return !hungUp_;
  }

  void Status(FossilRegs& r) {
    FillLookahead();
    uint8_t ah = 0x60;  // output holding register and shift register empty
    if (lookahead_ >= 0) ah |= 0x01;
    uint8_t al = 0x08;  // always set by the standard
    if (Carrier()) al |= 0x80;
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
};

}  // namespace

std::unique_ptr<FossilDriver> MakeTtyFossil() { return std::make_unique<TtyFossil>(); }

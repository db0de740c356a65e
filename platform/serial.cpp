/*
 * Drives serial ttys through termios and ioctl on plain descriptors. SerialOpen or SerialAdopt
 * gives a non-blocking descriptor, which the caller hands to the other calls; nothing is
 * remembered here between calls. Line settings and flow control are read from the device, changed
 * and written back, so the order of those calls matters. SerialRead and SerialWrite make one
 * transfer each, and SerialWouldBlock tells an empty or full queue from a real failure.
 */
#include "serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

struct Rate {
  int32_t baud;
  speed_t speed;
};

// Searched both ways: SpeedFor goes from rate to termios constant, SerialGetBaud from constant to
// rate. A rate missing here can be neither set nor reported.
constexpr Rate kRates[] = {
    {0, B0},         {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},       {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600},
};

bool SpeedFor(int32_t baud, speed_t& speed) {
  for (const Rate& r : kRates) {
    if (r.baud == baud) {
      speed = r.speed;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string SerialDevicePath(int port) {
  const std::string name = "CHALK_COM" + std::to_string(port);
  // A variable that is set but empty counts as unset. Ports count from 1 and ttyS devices from 0,
  // so port 2 falls back to /dev/ttyS1.
  if (const char* path = std::getenv(name.c_str()); path && *path) return path;
  return "/dev/ttyS" + std::to_string(port - 1);
}

int SerialOpen(const std::string& path, int& error) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (!isatty(fd)) {
    error = ENOTTY;
    close(fd);
    return -1;
  }
  // Further opens of the device now fail with EBUSY, except for a privileged process.
  ioctl(fd, TIOCEXCL);
  error = 0;
  return fd;
}

int SerialAdopt(int fd, int& error) {
  if (!isatty(fd)) {
    error = ENOTTY;
    return -1;
  }
  // Opening through /proc makes a new open file description with its own status flags; a dup would
  // share O_NONBLOCK with the inherited descriptor.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0 && isatty(own)) {
    error = 0;
    return own;
  }
  if (own >= 0) close(own);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    error = errno;
    return -1;
  }
  error = 0;
  // Here the result is the inherited descriptor itself, so closing the result closes that one too.
  return fd;
}

void SerialClose(int fd) {
  if (fd >= 0) close(fd);
}

bool SerialHasModemLines(int fd) {
  int lines = 0;
  return ioctl(fd, TIOCMGET, &lines) == 0;
}

bool SerialModemStatus(int fd, uint8_t& status) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return false;
  status = 0;
  // With CTS and carrier up, status becomes 0x10 | 0x80 = 0x90.
  if (lines & TIOCM_CTS) status |= 0x10;
  if (lines & TIOCM_DSR) status |= 0x20;
  if (lines & TIOCM_RNG) status |= 0x40;
  if (lines & TIOCM_CAR) status |= 0x80;
  return true;
}

bool SerialSetDtr(int fd, bool on, int& error) {
  int bit = TIOCM_DTR;
  // These requests set or clear just the bits given, so RTS keeps its state.
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool SerialLineTermios(termios& t, int32_t baud, char parity, uint8_t dataBits) {
  if (baud == 11520) baud = 115200;
  if (parity != 'E' && parity != 'M' && parity != 'N' && parity != 'O') parity = 'N';
  bool ok = true;
  // A rate of 0 is found in the table as B0, which asks the driver to drop the modem lines.
  if (baud >= 0) {
    speed_t speed;
    if (SpeedFor(baud, speed)) {
      cfsetispeed(&t, speed);
      cfsetospeed(&t, speed);
    } else {
      ok = false;  // the rate stays what it was
    }
  }
  // This also clears IXON, so software flow control for output has to be turned on after the line
  // settings, and again after each change of them.
  cfmakeraw(&t);
  t.c_cflag |= CREAD;
  // The size is a field of several bits, and cfmakeraw has just set it to CS8. Without clearing
  // it, adding CS7 would still leave 8 bits.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD makes it a mark rather than a space.
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    default: break;
  }
  // With a minimum of 0, an empty queue could read as 0 bytes, which looks like the end of the
  // stream; with 1, a non-blocking read gives EAGAIN.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return ok;
}

bool SerialSetLine(int fd, int32_t baud, char parity, uint8_t dataBits, int& error) {
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    error = errno;
    return false;
  }
  const bool ok = SerialLineTermios(t, baud, parity, dataBits);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = errno;
    return false;
  }
  // An unknown rate is reported only after the other settings have taken effect, so false with
  // EINVAL does not mean the line is unchanged.
  if (!ok) error = EINVAL;
  return ok;
}

int32_t SerialGetBaud(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return -1;
  const speed_t speed = cfgetospeed(&t);
  for (const Rate& r : kRates) {
    if (r.speed == speed) return r.baud;
  }
  return -1;
}

bool SerialSetFlowControl(int fd, bool softOut, bool softIn, bool hard, int& error) {
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    error = errno;
    return false;
  }
  if (hard) t.c_cflag |= CRTSCTS;
  if (softIn) t.c_iflag |= IXOFF;
  if (softOut) t.c_iflag |= IXON;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = errno;
    return false;
  }
  return true;
}

int SerialInputWaiting(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

int SerialOutputWaiting(int fd) {
  int n = 0;
  return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

long SerialRead(int fd, uint8_t* buffer, size_t size, int& error) {
  ssize_t n;
  do {
    n = read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long SerialWrite(int fd, const uint8_t* data, size_t size, int& error) {
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

bool SerialWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void SerialPurgeInput(int fd) { tcflush(fd, TCIFLUSH); }
void SerialPurgeOutput(int fd) { tcflush(fd, TCOFLUSH); }

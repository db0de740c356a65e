/*
 * Queues the bytes of a raw terminal as decoded keys, and reads whole lines in the terminal's own
 * line mode. KeyPressed drains what has arrived without blocking, ReadKey takes from the queue,
 * and ReadLine leaves raw mode for one line. The saved settings count only while raw_ is set.
 */
#include "keyboard_tty.h"

#include <unistd.h>

#include <cerrno>

#include "clock.h"
#include "fd_wait.h"

std::string ReadLineFromFd(int fd) {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the line just as end of input does, and what was read so far is returned.
    if (n <= 0 || c == '\n') break;
    if (c == 8 || c == 127) {
      if (!line.empty()) line.pop_back();
    } else if (line.size() < 255) {
      line += c;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string StdinLineKeyboard::ReadLine(const std::function<void()>& ready) {
  if (ready) ready();
  return ReadLineFromFd(STDIN_FILENO);
}

bool TtyKeyboard::EnterRaw() {
  if (raw_) return true;
  if (tcgetattr(fd_, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag |= CS8;
  // Reads never block: the key wait polls the descriptor.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSADRAIN lets pending output finish and keeps keys typed ahead, which TCSAFLUSH would throw
  // away.
  if (tcsetattr(fd_, TCSADRAIN, &raw) != 0) return false;
  raw_ = true;
  return true;
}

void TtyKeyboard::LeaveRaw() {
  if (!raw_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  raw_ = false;
}

void TtyKeyboard::Drain() {
  while (!eof_) {
    FdWatch watch{fd_, kFdReadable};
    if (FdWait(&watch, 1, 0) <= 0) break;
    if (watch.Any(kFdGone)) {
      eof_ = true;  // the terminal is gone: no more keys, and no busy waiting on it
      break;
    }
    uint8_t buf[256];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const bool wasPending = decoder_.Pending();
      decoder_.Feed(buf[i], keys_);
      // The delay runs from the byte that began the sequence: with ESC at 0 ms and "[" at 80 ms,
      // it is over at 100 ms.
      if (decoder_.Pending() && !wasPending) escSince_ = PlatformClock().MonotonicMs();
    }
  }
  // Checked after the reading, so the rest of a sequence that has already arrived is decoded
  // before the delay can end it.
  if (decoder_.Pending() && PlatformClock().MonotonicMs() - escSince_ >= EscDelayMs) decoder_.Timeout(keys_);
}

bool TtyKeyboard::KeyPressed() {
  Drain();
  return !keys_.empty();
}

uint8_t TtyKeyboard::ReadKey() {
  if (keys_.empty()) Drain();
  if (keys_.empty()) return 0;
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

int TtyKeyboard::PendingTimeoutMs() {
  if (!decoder_.Pending()) return -1;
  const uint64_t waited = PlatformClock().MonotonicMs() - escSince_;
  return waited >= EscDelayMs ? 0 : static_cast<int>(EscDelayMs - waited);
}

std::string TtyKeyboard::ReadLine(const std::function<void()>& ready) {
  // The terminal's own line editing and echo.
  const bool wasRaw = raw_;
  LeaveRaw();
  if (ready) ready();
  std::string line = ReadLineFromFd(fd_);
  if (wasRaw) EnterRaw();
  return line;
}

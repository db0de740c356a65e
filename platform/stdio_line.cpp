/*
 * Puts a tty into raw mode for the caller and restores it afterwards. StdioLineTakeOver saves the
 * old mode and sets `raw`; StdioLineGiveBack, called directly, at exit or from a signal handler,
 * clears the flag and restores. rawFd and saved count only while the flag is set.
 */
#include "stdio_line.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "fd_wait.h"

namespace {

int rawFd = -1;
termios saved{};
std::atomic<bool> raw{false};
bool handlersInstalled = false;

void OnFatalSignal(int sig) {
  StdioLineGiveBack();
  // Raising the signal again with its default action lets the parent see a death by signal rather
  // than an ordinary exit.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  std::signal(SIGPIPE, SIG_IGN);
  // A signal the program already takes itself keeps its handler.
  for (int sig : {SIGINT, SIGTERM, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(sig, OnFatalSignal);
  }
  std::atexit(StdioLineGiveBack);
}

}  // namespace

void StdioLineTakeOver(int inFd) {
  InstallHandlers();
  // Saving the mode again while raw would make raw mode the one to go back to.
  if (raw.load() && rawFd == inFd) return;
  StdioLineGiveBack();  // one line at a time: another one gets its mode back
  if (!isatty(inFd)) return;
  termios t{};
  if (tcgetattr(inFd, &t) != 0) return;
  saved = t;
  cfmakeraw(&t);
  t.c_cflag |= CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(inFd, TCSANOW, &t) != 0) return;
  // The flag comes last, since a signal may arrive between these lines and its handler reads rawFd
  // and saved once the flag is set.
  rawFd = inFd;
  raw.store(true);
}

void StdioLineGiveBack() {
  if (!raw.exchange(false)) return;
  // TCSANOW: waiting for output to drain could hang on a line nobody reads.
  tcsetattr(rawFd, TCSANOW, &saved);
}

bool StdioLineValid(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

bool StdioLineHungUp(int fd) {
  FdWatch watch{fd, 0};
  return FdWait(&watch, 1, 0) > 0 && watch.Any(kFdGone);
}

long StdioLineRead(int fd, uint8_t* data, size_t size, int& error) {
  const ssize_t n = ::read(fd, data, size);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long StdioLineWrite(int fd, const uint8_t* data, size_t size, int& error) {
  const ssize_t n = ::write(fd, data, size);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

bool StdioLineRetry(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

/*
 * Carries bytes both ways between a door's line and the caller's socket, on a thread of its own.
 * Open or OpenSocketPair makes the line, Convert may add converters, StartRelay starts the thread,
 * and Finish wakes it through an eventfd and joins it. The thread uses the descriptors and
 * converters without a lock, so they have to be in place before it starts.
 */
#include "relayed_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

RelayedLine::~RelayedLine() {
  // The thread has to be joined before the descriptors it polls are closed, and destroying a
  // std::thread that is still joinable would end the program.
  Finish();
  for (int fd : {master_, slave_, stop_}) {
    if (fd >= 0) close(fd);
  }
}

bool RelayedLine::Open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    error = path_ + ": " + std::strerror(errno);
    return false;
  }
  // Raw from the start: the line must not echo the caller's keys back
  // before the door sets it up.
  termios t;
  if (tcgetattr(slave_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Non-blocking, so that a read with nothing there or a write to a full line comes back with
  // EAGAIN and Pump decides what to do.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return stop_ >= 0;
}

bool RelayedLine::OpenSocketPair(std::string& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("no socket pair: ") + std::strerror(errno);
    return false;
  }
  master_ = pair[0];
  slave_ = pair[1];
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return stop_ >= 0;
}

void RelayedLine::Convert(Converter toCaller, Converter fromCaller) {
  toCaller_ = std::move(toCaller);
  fromCaller_ = std::move(fromCaller);
}

void RelayedLine::StartRelay(int socket) {
  socket_ = socket;
  relay_ = std::thread(&RelayedLine::Relay, this);
}

void RelayedLine::Finish() {
  if (!relay_.joinable()) return;
  uint64_t one = 1;
  ssize_t ignored = write(stop_, &one, sizeof one);
  (void)ignored;
  relay_.join();
}

bool RelayedLine::Pump(int from, int to) {
  char buf[4096];
  ssize_t n = read(from, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  const char* bytes = buf;
  std::string converted;
  // The direction is told by comparing `from` with master_. An empty converter tests false and the
  // bytes pass as read; a converted block may be longer or shorter, so n is taken anew.
  if (const Converter& convert = from == master_ ? toCaller_ : fromCaller_) {
    convert(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), converted);
    bytes = converted.data();
    n = static_cast<ssize_t>(converted.size());
  }
  for (ssize_t off = 0; off < n;) {
    ssize_t w = from == master_ ? send(to, bytes + off, static_cast<size_t>(n - off), MSG_NOSIGNAL)
                                : write(to, bytes + off, static_cast<size_t>(n - off));
    if (w < 0 && errno == EINTR) continue;
    // A full receiver is waited for in turns of up to a second and the same bytes are tried again,
    // so none are dropped.
    if (w < 0 && errno == EAGAIN) {
      pollfd p{to, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (w <= 0) return from == master_;  // a caller who is gone is the socket side's to notice
    off += w;
  }
  return true;
}

void RelayedLine::Relay() {
  bool callerThere = true;
  for (;;) {
    pollfd fds[3] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}, {callerThere ? socket_ : -1, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) Pump(master_, socket_);
    if (fds[0].revents) {
      // The door ended: pass on what it left in the line, then stop.
      while (true) {
        pollfd p{master_, POLLIN, 0};
        // A zero timeout ends the loop as soon as the line is empty, so Finish does not wait for
        // more output.
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN) || !Pump(master_, socket_)) break;
      }
      return;
    }
    if (fds[2].revents && !Pump(socket_, master_)) {
      // The caller hung up: so does the line, and the door sees its carrier go.
      callerThere = false;
      // Closing this side is what hangs the line up; a socket pair's other end sees the end of the
      // stream instead. The -1 keeps the destructor from closing the same number again.
      close(master_);
      master_ = -1;
      return;
    }
  }
}

#include "fd_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

FdWaitResult FdWaitReadable(int fd, int wakeFd, int timeoutMs) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int rc;
  do {
    rc = poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return FdWaitResult::kFailed;
  if (rc == 0) return FdWaitResult::kTimedOut;
  if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return FdWaitResult::kWoken;
  return FdWaitResult::kReadable;
}

WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}

void WakeFd::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void WakeFd::Clear() {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

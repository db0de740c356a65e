#include "comm_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

bool CommEvent::Create(bool raised) {
  Close();
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) return false;
  raised_.store(false, std::memory_order_release);
  if (raised) Raise();
  return true;
}

void CommEvent::Raise() {
  if (fd_ < 0 || raised_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(transition_);
  if (raised_.load(std::memory_order_relaxed)) return;
  uint64_t one = 1;
  ssize_t n;
  do {
    n = write(fd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
  raised_.store(true, std::memory_order_release);
}

void CommEvent::Lower() {
  if (fd_ < 0 || !raised_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(transition_);
  if (!raised_.load(std::memory_order_relaxed)) return;
  uint64_t count = 0;
  ssize_t n;
  do {
    n = read(fd_, &count, sizeof count);
  } while (n < 0 && errno == EINTR);
  raised_.store(false, std::memory_order_release);
}

bool CommEvent::Wait(int32_t milliseconds) const {
  if (fd_ < 0) return false;
  if (IsRaised()) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, milliseconds < 0 ? -1 : milliseconds);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

void CommEvent::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  raised_.store(false, std::memory_order_release);
}

void CommEvent::Done() {
  Raise();
  Close();
}

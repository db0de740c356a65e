#include "comm_event.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace {

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

bool CommEvent::Create(bool raised, bool pollable) {
  Close();
  if (pollable) {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) return false;
  }
  created_ = true;
  raised_.store(0, std::memory_order_release);
  if (raised) Raise();
  return true;
}

void CommEvent::Raise() {
  if (!created_ || raised_.load(std::memory_order_acquire)) return;
  if (fd_ < 0) {
    // The store and the load of the waiter count pair with the waiter's
    // count and check of the word: one of the two sides always sees the other.
    raised_.store(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) Futex(&raised_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    return;
  }
  std::lock_guard<std::mutex> hold(transition_);
  if (raised_.load(std::memory_order_relaxed)) return;
  uint64_t one = 1;
  ssize_t n;
  do {
    n = write(fd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
  raised_.store(1, std::memory_order_release);
}

void CommEvent::Lower() {
  if (!created_ || !raised_.load(std::memory_order_acquire)) return;
  if (fd_ < 0) {
    raised_.store(0, std::memory_order_seq_cst);
    return;
  }
  std::lock_guard<std::mutex> hold(transition_);
  if (!raised_.load(std::memory_order_relaxed)) return;
  uint64_t count = 0;
  ssize_t n;
  do {
    n = read(fd_, &count, sizeof count);
  } while (n < 0 && errno == EINTR);
  raised_.store(0, std::memory_order_release);
}

bool CommEvent::Wait(int32_t milliseconds) {
  if (!created_) return false;
  if (IsRaised()) return true;
  if (fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, milliseconds < 0 ? -1 : milliseconds);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  while (raised_.load(std::memory_order_seq_cst) == 0) {
    timespec left{};
    const timespec* timeout = nullptr;
    if (milliseconds >= 0) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
      if (ns <= 0) break;
      left.tv_sec = static_cast<time_t>(ns / 1000000000);
      left.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &left;
    }
    Futex(&raised_, FUTEX_WAIT_PRIVATE, 0, timeout);
  }
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
  return IsRaised();
}

void CommEvent::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  created_ = false;
  raised_.store(0, std::memory_order_release);
}

void CommEvent::Done() {
  Raise();
  Close();
}

/*
 * Turns FdWatch entries into poll() entries, blocks, and turns the results back into the ready
 * bits. FdWaitReadable is a two-entry case of FdWait: the descriptor of interest and a wake-up
 * descriptor. WakeFd supplies the latter, so another thread can end a wait by calling Wake(); the
 * bit stays up until Clear().
 */
#include "fd_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

short PollEvents(unsigned want) {
  short events = 0;
  if (want & kFdReadable) events |= POLLIN;
  if (want & kFdWritable) events |= POLLOUT;
  return events;
}

unsigned Ready(short revents) {
  unsigned ready = 0;
  if (revents & POLLIN) ready |= kFdReadable;
  if (revents & POLLOUT) ready |= kFdWritable;
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) ready |= kFdGone;
  return ready;
}

}  // namespace

int FdWait(FdWatch* watches, std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kOnStack = 8;
  pollfd small[kOnStack];
  std::vector<pollfd> large;
  pollfd* fds = small;
  if (count > kOnStack) {
    large.resize(count);
    fds = large.data();
  }
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    watches[i].ready = 0;
    fds[i] = {watches[i].fd, PollEvents(watches[i].want), 0};
    any = any || watches[i].fd >= 0;
  }
  if (!any) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return 0;
  }
  // The deadline is fixed once, so repeated signals cannot stretch the wait; a negative time-out
  // never reads it.
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  int left = timeoutMs;
  for (;;) {
    const int r = ::poll(fds, static_cast<nfds_t>(count), left);
    if (r >= 0) {
      for (std::size_t i = 0; i < count; ++i) watches[i].ready = Ready(fds[i].revents);
      return r;
    }
    if (errno != EINTR) return -1;
    if (timeoutMs >= 0) {
      // Rounds up, so 0.4 ms left waits 1 ms more instead of ending early.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      left = ms > 0 ? static_cast<int>(ms) : 0;
    }
  }
}

FdWaitResult FdWaitReadable(int fd, int wakeFd, int timeoutMs) {
  FdWatch watches[2] = {{fd, kFdReadable}, {wakeFd, kFdReadable}};
  const int r = FdWait(watches, 2, timeoutMs);
  if (r < 0) return FdWaitResult::kFailed;
  if (r == 0) return FdWaitResult::kTimedOut;
  // The wake-up wins when both are ready. A hang-up on fd counts as readable, so the caller's next
  // read meets it.
  if (watches[1].Any(kFdReadable)) return FdWaitResult::kWoken;
  return FdWaitResult::kReadable;
}

WakeFd::WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFd::~WakeFd() {
  if (fd_ >= 0) close(fd_);
}

void WakeFd::Wake() {
  uint64_t one = 1;
  ssize_t n;
  // The write adds 1 to the eventfd counter and a read takes the whole sum, so three wakes need
  // one Clear().
  do {
    n = write(fd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

void WakeFd::Clear() {
  uint64_t value;
  ssize_t n;
  // On a counter of 0 the non-blocking read fails with EAGAIN, which ends the loop.
  do {
    n = read(fd_, &value, sizeof value);
  } while (n < 0 && errno == EINTR);
}

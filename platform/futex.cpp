/*
 * Threads of one process sleep and wake on a 32-bit word through the raw Linux futex call.
 */
#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace {

long Futex(std::atomic<uint32_t>& word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, timeout, nullptr, 0);
}

}  // namespace

// The kernel sleeps only if word still equals expected, so a change made just before is not
// missed. Signals and time-outs return alike: callers must reread word.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeoutNs) {
  timespec left{};
  const timespec* timeout = nullptr;
  // Negative means no limit; 1500000000 becomes 1 s plus 500000000 ns.
  if (timeoutNs >= 0) {
    left.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
    left.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
    timeout = &left;
  }
  Futex(word, FUTEX_WAIT_PRIVATE, expected, timeout);
}

void FutexWakeAll(std::atomic<uint32_t>& word) { Futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr); }

/*
 * Hands out one process-wide clock, an installed one or else a built-in system clock, and
 * implements the latter with system time calls, a thread sleep and a descriptor wait. Both waits
 * end in FdWait; the read-only one passes -1 for the output descriptor.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "fd_wait.h"

namespace {
Clock* installed = nullptr;
}  // namespace

Clock& PlatformClock() {
  static SystemClock system;
  return installed ? *installed : system;
}

void UseClock(Clock* clock) { installed = clock; }

ClockTime SystemClock::TimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  ClockTime t;
  t.hour = static_cast<uint8_t>(local.tm_hour);
  t.minute = static_cast<uint8_t>(local.tm_min);
  // A leap second can arrive as 60 and is held at 59.
  t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Nanoseconds to hundredths: 987,654,321 gives 98.
  t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
  return t;
}

uint64_t SystemClock::MonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitReadable(const int* fds, int count, int timeoutMs) {
  return WaitReadableOrRoom(fds, count, -1, timeoutMs);
}

bool SystemClock::WaitReadableOrRoom(const int* fds, int count, int roomFd, int timeoutMs) {
  // Eight slots for reading and one kept for roomFd, which bounds the loop below.
  FdWatch watches[9];
  std::size_t n = 0;
  for (int i = 0; i < count && n < 8; ++i) {
    if (fds[i] >= 0) watches[n++] = {fds[i], kFdReadable};
  }
  if (roomFd >= 0) watches[n++] = {roomFd, kFdWritable};
  return FdWait(watches, n, timeoutMs < 0 ? 0 : timeoutMs) > 0;
}

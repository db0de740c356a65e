#include "clock.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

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
  t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = static_cast<uint8_t>(now.tv_nsec / 10'000'000);
  return t;
}

uint64_t SystemClock::MonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool SystemClock::WaitReadable(const int* fds, int count, int timeoutMs) {
  pollfd polls[8];
  nfds_t n = 0;
  for (int i = 0; i < count && n < 8; ++i) {
    if (fds[i] < 0) continue;
    polls[n].fd = fds[i];
    polls[n].events = POLLIN;
    polls[n].revents = 0;
    ++n;
  }
  if (n == 0) {
    if (timeoutMs > 0) SleepMs(static_cast<uint32_t>(timeoutMs));
    return false;
  }
  const uint64_t end = MonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const uint64_t now = MonotonicMs();
    const int left = now >= end ? 0 : static_cast<int>(end - now);
    const int r = ::poll(polls, n, left);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

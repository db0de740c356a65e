// Time of day, elapsed time, sleeping and waiting on descriptors. Every wait
// of the programs goes through the process's clock, so that a fake clock in
// tests makes waits advance fake time instead of taking real time.
#pragma once

#include <cstdint>

struct ClockTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime TimeOfDay() = 0;
  // Milliseconds on a clock that never goes back.
  virtual uint64_t MonotonicMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits until one of the descriptors is readable or hung up, or the
  // time-out passes. Entries of -1 are skipped. True when one is ready.
  virtual bool WaitReadable(const int* fds, int count, int timeoutMs) = 0;
  // The same, and also until `roomFd` (-1 for none) can take output.
  virtual bool WaitReadableOrRoom(const int* fds, int count, int roomFd, int timeoutMs) {
    (void)roomFd;
    return WaitReadable(fds, count, timeoutMs);
  }
};

// The system's clock.
class SystemClock : public Clock {
 public:
  ClockTime TimeOfDay() override;
  uint64_t MonotonicMs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitReadable(const int* fds, int count, int timeoutMs) override;
  bool WaitReadableOrRoom(const int* fds, int count, int roomFd, int timeoutMs) override;
};

// The clock in use: the system's unless a test installed another.
Clock& PlatformClock();
// Installs a clock (not owned); nullptr goes back to the system clock.
void UseClock(Clock* clock);

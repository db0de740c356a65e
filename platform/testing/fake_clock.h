// A clock for tests: time stands still until something waits or sleeps, and
// then jumps ahead by the wait. Actions scheduled at a moment run when time
// reaches it, so a test can have a key or a byte arrive "later".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/clock.h"

class FakeClock : public Clock {
 public:
  FakeClock() { UseClock(this); }
  ~FakeClock() override { UseClock(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  void SetTime(int hour, int minute, int second, int hundredths = 0) {
    const uint64_t day = now_ / DayMs * DayMs;
    now_ = day + static_cast<uint64_t>(((hour * 60 + minute) * 60 + second) * 1000 + hundredths * 10);
  }
  // Runs `action` once time has advanced by `delayMs` from now.
  void At(uint64_t delayMs, std::function<void()> action) { actions_.emplace(now_ + delayMs, std::move(action)); }
  void Advance(uint64_t ms) { AdvanceTo(now_ + ms); }
  uint64_t NowMs() const { return now_; }
  int Waits() const { return waits_; }

  ClockTime TimeOfDay() override {
    const uint64_t ms = now_ % DayMs;
    ClockTime t;
    t.hour = static_cast<uint8_t>(ms / 3'600'000);
    t.minute = static_cast<uint8_t>(ms / 60'000 % 60);
    t.second = static_cast<uint8_t>(ms / 1000 % 60);
    t.hundredths = static_cast<uint8_t>(ms / 10 % 100);
    return t;
  }
  uint64_t MonotonicMs() override { return now_; }
  void SleepMs(uint32_t ms) override { Advance(ms); }
  bool WaitReadable(const int*, int, int timeoutMs) override {
    ++waits_;
    uint64_t end = now_ + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
    // Wake early for a scheduled arrival, as a real wait would for input.
    if (!actions_.empty() && actions_.begin()->first < end) end = actions_.begin()->first;
    const bool woke = AdvanceTo(end);
    return woke;
  }

 private:
  static constexpr uint64_t DayMs = 86'400'000;

  bool AdvanceTo(uint64_t target) {
    bool ran = false;
    while (!actions_.empty() && actions_.begin()->first <= target) {
      auto node = actions_.extract(actions_.begin());
      now_ = node.key();
      node.mapped()();
      ran = true;
    }
    if (target > now_) now_ = target;
    return ran;
  }

  uint64_t now_ = 12 * 3'600'000;  // noon, far from midnight unless a test says otherwise
  std::multimap<uint64_t, std::function<void()>> actions_;
  int waits_ = 0;
};

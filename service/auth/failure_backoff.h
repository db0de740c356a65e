// Holding back whoever keeps guessing: after `failures` wrong logins within
// `window` from one source (an address, a user name), that source is refused
// for `hold` without its password being looked at. Safe to share between
// threads.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace service::auth {

struct BackoffSettings {
  int failures = 5;
  std::chrono::seconds window{60};
  std::chrono::seconds hold{60};
  // Sources remembered at most; the oldest are forgotten first past this.
  std::size_t maxSources = 10000;
};

class FailureBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FailureBackoff(BackoffSettings settings) : settings_(settings) {}

  // Whole seconds (at least 1) until `source` may try again; 0 when it may now.
  int HeldFor(const std::string& source, Clock::time_point now);
  // Counts a wrong login; true when it is the one that starts a hold.
  bool Failed(const std::string& source, Clock::time_point now);
  void Succeeded(const std::string& source);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point windowStart;
    Clock::time_point heldUntil;
  };
  void Prune(Clock::time_point now);

  const BackoffSettings settings_;
  std::mutex mutex_;
  std::map<std::string, Record> sources_;
};

}  // namespace service::auth

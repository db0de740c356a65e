#include "failure_backoff.h"

namespace service::auth {

int FailureBackoff::HeldFor(const std::string& source, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(source);
  if (it == sources_.end() || it->second.heldUntil <= now) return 0;
  auto left = std::chrono::ceil<std::chrono::seconds>(it->second.heldUntil - now).count();
  return static_cast<int>(std::max<long long>(left, 1));
}

bool FailureBackoff::Failed(const std::string& source, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (sources_.size() >= settings_.maxSources && !sources_.contains(source)) Prune(now);
  Record& r = sources_[source];
  if (r.failures == 0 || now - r.windowStart >= settings_.window) {
    r.failures = 0;
    r.windowStart = now;
  }
  if (++r.failures < settings_.failures) return false;
  // Each failure past the limit (for instance the first one after a hold
  // ran out, while the window still counts) holds the source again.
  const bool starts = r.heldUntil <= now;
  r.heldUntil = now + settings_.hold;
  return starts;
}

void FailureBackoff::Succeeded(const std::string& source) {
  std::lock_guard lock(mutex_);
  sources_.erase(source);
}

void FailureBackoff::Prune(Clock::time_point now) {
  for (auto it = sources_.begin(); it != sources_.end();) {
    const bool spent = it->second.heldUntil <= now && now - it->second.windowStart >= settings_.window;
    it = spent ? sources_.erase(it) : std::next(it);
  }
  // Still full (a flood of fresh sources): forget the oldest windows.
  while (sources_.size() >= settings_.maxSources) {
    auto oldest = sources_.begin();
    for (auto it = sources_.begin(); it != sources_.end(); ++it)
      if (it->second.windowStart < oldest->second.windowStart) oldest = it;
    sources_.erase(oldest);
  }
}

}  // namespace service::auth

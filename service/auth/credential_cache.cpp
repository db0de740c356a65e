/*
 * Maps the digest of a login to the moment it expires; digests are made before the lock is taken,
 * so the mutex covers only the map.
 */
#include "credential_cache.h"

namespace service::auth {

bool CredentialCache::Holds(std::string_view user, std::string_view password, Clock::time_point now) {
  if (lifetime_.count() <= 0) return false;
  const std::string key = hash_.Digest(user, password);
  std::lock_guard lock(mutex_);
  auto it = expiries_.find(key);
  if (it == expiries_.end()) return false;
  // Remembered at 0 s for 60 s, a login still counts at 59 s but not at 60 s.
  if (it->second > now) return true;
  expiries_.erase(it);
  return false;
}

void CredentialCache::Remember(std::string_view user, std::string_view password, Clock::time_point now) {
  if (lifetime_.count() <= 0) return;
  const std::string key = hash_.Digest(user, password);
  std::lock_guard lock(mutex_);
  if (expiries_.size() >= maxEntries_) {
    std::erase_if(expiries_, [&](const auto& e) { return e.second <= now; });
    // Nothing had expired: all are dropped, and those logins must be verified afresh.
    if (expiries_.size() >= maxEntries_) expiries_.clear();
  }
  expiries_[key] = now + lifetime_;
}

void CredentialCache::Clear() {
  std::lock_guard lock(mutex_);
  expiries_.clear();
}

}  // namespace service::auth

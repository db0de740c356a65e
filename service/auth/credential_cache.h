// Logins verified a moment ago: checking a password against its crypt hash
// is by design the slowest step of a post, and a BBS sends the same login
// with every post. Entries are keyed on a keyed hash of the user name and
// password, so neither is kept, and live for `lifetime`. Safe to share
// between threads.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "keyed_hash.h"

namespace service::auth {

class CredentialCache {
 public:
  using Clock = std::chrono::steady_clock;

  // A lifetime of 0 keeps nothing.
  CredentialCache(std::chrono::seconds lifetime, std::size_t maxEntries = 4096)
      : lifetime_(lifetime), maxEntries_(maxEntries) {}

  bool Holds(std::string_view user, std::string_view password, Clock::time_point now);
  void Remember(std::string_view user, std::string_view password, Clock::time_point now);
  void Clear();

 private:
  const std::chrono::seconds lifetime_;
  const std::size_t maxEntries_;
  const KeyedHash hash_;
  std::mutex mutex_;
  std::unordered_map<std::string, Clock::time_point> expiries_;
};

}  // namespace service::auth

// Who sent a request: the Basic credentials checked against the users file,
// with the defences a public service needs. A wrong name takes as long as a
// wrong password, so names cannot be found by timing; a source that keeps
// guessing is held back; a login verified a moment ago is not hashed again.
// The users file can be swapped while requests are being checked: each check
// works on the file it started with.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "credential_cache.h"
#include "failure_backoff.h"
#include "users_file.h"

namespace service::auth {

struct AuthSettings {
  BackoffSettings backoff;
  std::chrono::seconds cacheLifetime{60};
};

struct AuthResult {
  enum class Outcome { kAccepted, kRefused, kHeldBack };
  Outcome outcome = Outcome::kRefused;
  Login login;              // when accepted (the hash left out)
  int retryAfterSeconds = 0;  // when held back
};

class Authenticator {
 public:
  using Clock = std::chrono::steady_clock;
  using Log = std::function<void(const std::string&)>;

  Authenticator(AuthSettings settings, Log log, std::function<Clock::time_point()> now = Clock::now);

  // Makes `users` the file checked from now on and forgets every verified
  // login, so a removed user or a changed password counts at once.
  void Install(std::shared_ptr<const UsersFile> users);
  // Reads the file again; one that fails to parse is logged and the one in
  // use kept. False then.
  bool Reload(const std::string& path);
  std::shared_ptr<const UsersFile> Users() const;

  // authorization: the Authorization header, if any; address: the peer's.
  AuthResult Check(const std::optional<std::string>& authorization, const std::string& address);

 private:
  const AuthSettings settings_;
  const Log log_;
  const std::function<Clock::time_point()> now_;
  CredentialCache cache_;
  FailureBackoff backoff_;
  mutable std::mutex usersMutex_;
  std::shared_ptr<const UsersFile> users_;
};

// "user" and "password" from an "Authorization: Basic ..." header value.
bool ParseBasicAuth(std::string_view header, std::string& user, std::string& password);

}  // namespace service::auth

// Who may do what on the wall, as the service runs it: the users file and
// its credential checks, the blocked words and the rate limits, all given
// by command-line options and read again on SIGHUP. Requests in flight keep
// the settings they started with; a file that fails to load is logged and
// the one in use kept.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/authenticator.h"
#include "policy/post_gate.h"

namespace service::moderation {

struct GuardOptions {
  std::string usersPath = "chalkwall.users";
  std::string blockedWordsPath;  // empty: no word is blocked
  policy::RateLimit perAlias, perUser;
  auth::AuthSettings auth;
};

// The options' lines for --help.
extern const char* const kGuardUsage;

// Takes args[i] (and its value, moving i past it) when it is one of the
// guard's options. False when it is not one (nothing taken) or, with error
// set, when its value is wrong.
bool TakeGuardOption(const std::vector<std::string>& args, std::size_t& i, GuardOptions& options,
                     std::string* error);

class WallGuard {
 public:
  using Log = std::function<void(const std::string&)>;

  WallGuard(GuardOptions options, Log log);

  // Reads the users file and the blocked words; false with error when
  // either cannot be read. Warns in the log when others may read the users
  // file.
  bool Start(std::string* error);
  // Reads both again (SIGHUP); each one that fails keeps the one in use.
  void Reload();

  auth::Authenticator& Logins() { return auth_; }
  std::shared_ptr<const policy::PostSettings> PostRules() const;
  const Log& Logger() const { return log_; }

 private:
  bool LoadBlockedWords(std::string* error);

  const GuardOptions options_;
  const Log log_;
  auth::Authenticator auth_;
  mutable std::mutex mutex_;
  std::shared_ptr<const policy::PostSettings> rules_;
};

}  // namespace service::moderation

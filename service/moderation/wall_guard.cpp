/*
 * Reads the guard's command-line options and keeps the login checks and posting rules built from
 * them. TakeGuardOption fills a GuardOptions, the constructor takes it, and Start loads the files
 * before requests are served; Reload reads them again while requests may be running. New posting
 * rules are built completely and then swapped in under mutex_, so a reader gets the old set or the
 * new one, never a mixture.
 */
#include "wall_guard.h"

#include <charconv>

#include "platform/file_mode.h"

namespace service::moderation {

const char* const kGuardUsage =
    "  --users FILE           user:hash[:ROLE[:BBS NAME]] lines of those who may post\n"
    "                         (default chalkwall.users; ROLE bbs or moderator)\n"
    "  --blocked-words FILE   one word a line that no post may hold (default: none)\n"
    "  --rate-alias N/SECONDS at most N posts under one alias in SECONDS (default: none)\n"
    "  --rate-user N/SECONDS  at most N posts from one login in SECONDS (default: none)\n"
    "  --login-failures N/SECONDS  wrong logins from one address or for one user\n"
    "                         before it is held back (default 5/60)\n"
    "  --login-hold SECONDS   how long it is held back (default 60)\n"
    "  --login-cache SECONDS  how long a verified login is remembered (default 60; 0 never)\n";

bool TakeGuardOption(const std::vector<std::string>& args, std::size_t& i, GuardOptions& options,
                     std::string* error) {
  const std::string& arg = args[i];
  static const char* const kNames[] = {"--users",          "--blocked-words", "--rate-alias",  "--rate-user",
                                       "--login-failures", "--login-hold",    "--login-cache"};
  bool ours = false;
  for (const char* name : kNames) ours = ours || arg == name;
  if (!ours) return false;
  if (i + 1 >= args.size()) return *error = arg + " needs a value", false;
  // i now stands on the value, so the caller's own ++i reaches the next option: with "--users f"
  // at index 0, i ends at 1.
  const std::string& value = args[++i];
  auto seconds = [&](std::chrono::seconds& into, long long least) {
    long long n = -1;
    // The whole value must be digits: "60s" stops before the s and is refused, and an empty value
    // fails through ec. "-1" parses but is below either least value.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < least || n > 86400)
      return *error = arg + " needs a whole number of seconds from " + std::to_string(least) + " to 86400", false;
    into = std::chrono::seconds(n);
    return true;
  };
  if (arg == "--users") {
    options.usersPath = value;
  } else if (arg == "--blocked-words") {
    options.blockedWordsPath = value;
  } else if (arg == "--rate-alias" || arg == "--rate-user") {
    if (!policy::ParseRateLimit(value, arg == "--rate-alias" ? options.perAlias : options.perUser))
      return *error = arg + " needs N/SECONDS, two whole numbers from 1 on (5/60: five a minute)", false;
  } else if (arg == "--login-failures") {
    // Parsed into a local because the backoff settings hold the count and the window as separate
    // fields.
    policy::RateLimit limit;
    if (!policy::ParseRateLimit(value, limit))
      return *error = arg + " needs N/SECONDS, two whole numbers from 1 on", false;
    options.auth.backoff.failures = limit.count;
    options.auth.backoff.window = std::chrono::seconds(limit.seconds);
  } else if (arg == "--login-hold") {
    return seconds(options.auth.backoff.hold, 1);
  } else {
    // Reached only by --login-cache, the one name in kNames without a branch of its own. A name
    // added to kNames needs a branch above, or its value would set the cache lifetime. Zero is
    // allowed here, unlike for the hold.
    return seconds(options.auth.cacheLifetime, 0);
  }
  return true;
}

// auth_ is built from options_ and log_, so both must stay declared before it in the class. rules_
// starts with default settings, so PostRules returns a valid pointer even before Start.
WallGuard::WallGuard(GuardOptions options, Log log)
    : options_(std::move(options)),
      log_(std::move(log)),
      auth_(options_.auth, log_),
      rules_(std::make_shared<policy::PostSettings>()) {}

bool WallGuard::Start(std::string* error) {
  auto users = std::make_shared<auth::UsersFile>();
  if (!users->Load(options_.usersPath, error)) return false;
  if (ReadableByOthers(options_.usersPath))
    log_("warning: others may read the users file " + options_.usersPath + " (chmod 600 it)");
  auth_.Install(std::move(users));
  return LoadBlockedWords(error);
}

void WallGuard::Reload() {
  // The two files are reloaded independently, so a users file that fails does not keep new blocked
  // words from taking effect.
  auth_.Reload(options_.usersPath);
  std::string error;
  if (!LoadBlockedWords(&error)) log_("blocked words not reloaded, the list in use is kept: " + error);
}

bool WallGuard::LoadBlockedWords(std::string* error) {
  auto rules = std::make_shared<policy::PostSettings>();
  // The rate limits are copied in on each load, since the fresh object replaces the old settings
  // as a whole.
  rules->perAlias = options_.perAlias;
  rules->perUser = options_.perUser;
  if (!options_.blockedWordsPath.empty()) {
    auto words = std::make_shared<policy::BlockedWords>();
    // Returning here leaves rules_ as it was, which is how a failed reload keeps the list in use.
    if (!words->Load(options_.blockedWordsPath, error)) return false;
    rules->blocked = std::move(words);
  }
  // Taken only after the file has been read, so requests asking for the rules do not wait on the
  // disk.
  std::lock_guard lock(mutex_);
  rules_ = std::move(rules);
  return true;
}

std::shared_ptr<const policy::PostSettings> WallGuard::PostRules() const {
  // Copying the pointer while LoadBlockedWords assigns it would be a data race. The lock is needed
  // for the copy alone, as the returned pointer keeps its settings alive after a reload.
  std::lock_guard lock(mutex_);
  return rules_;
}

}  // namespace service::moderation

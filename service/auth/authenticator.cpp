/*
 * Checks Basic credentials against the users file in use. Check splits the header, finds the name
 * and accepts at once a pair the cache still holds; otherwise it asks whether the address or user
 * is held back, and only then pays for a hash, whose result feeds the cache or the backoff. Reload
 * builds a new users file aside and Install swaps the pointer, so a check under way keeps the file
 * it took.
 */
#include "authenticator.h"

#include <strings.h>

namespace service::auth {
namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Base64Decode(std::string_view in, std::string& out) {
  out.clear();
  unsigned bits = 0;
  int count = 0;
  std::size_t i = 0;
  // Each character adds six bits, and a byte leaves once eight are waiting. In "YTpi", Y (24) and
  // T (19) make 1555; shifted right by 4 that is 97, 'a', with four bits left over. The whole
  // gives "a:b".
  for (; i < in.size() && in[i] != '='; ++i) {
    int v = Base64Value(in[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  for (; i < in.size(); ++i)
    if (in[i] != '=') return false;
  return true;
}

// The user name as the log shows it: never more than a screenful, and no
// control characters that could forge a log line.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 64)) out.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  return out;
}

}  // namespace

bool ParseBasicAuth(std::string_view header, std::string& user, std::string& password) {
  constexpr std::string_view kScheme = "Basic ";
  if (header.size() < kScheme.size() || strncasecmp(header.data(), kScheme.data(), kScheme.size()) != 0)
    return false;
  header.remove_prefix(kScheme.size());
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  std::string decoded;
  if (!Base64Decode(header, decoded)) return false;
  // The first colon splits, so a password may hold colons: "a:b:c" is user "a" with password
  // "b:c".
  auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

// Starts with an empty users file, so Users gives no null pointer and no name is found until a
// file is installed.
Authenticator::Authenticator(AuthSettings settings, Log log, std::function<Clock::time_point()> now)
    : settings_(settings),
      log_(std::move(log)),
      now_(std::move(now)),
      cache_(settings.cacheLifetime),
      backoff_(settings.backoff),
      users_(std::make_shared<UsersFile>()) {}

void Authenticator::Install(std::shared_ptr<const UsersFile> users) {
  {
    std::lock_guard lock(usersMutex_);
    users_ = std::move(users);
  }
  // The remembered pairs were matched against the old file's hashes, so they must be checked anew.
  cache_.Clear();
}

bool Authenticator::Reload(const std::string& path) {
  auto users = std::make_shared<UsersFile>();
  std::string error;
  if (!users->Load(path, &error)) {
    log_("users file not reloaded, the one in use is kept: " + error);
    return false;
  }
  // Read before the move, which leaves the pointer null.
  const std::size_t count = users->size();
  Install(std::move(users));
  log_("users file " + path + " reloaded: " + std::to_string(count) + " user(s)");
  return true;
}

std::shared_ptr<const UsersFile> Authenticator::Users() const {
  std::lock_guard lock(usersMutex_);
  return users_;
}

AuthResult Authenticator::Check(const std::optional<std::string>& authorization, const std::string& address) {
  AuthResult result;
  // A request without credentials is no failed try, so it counts against nobody.
  if (!authorization) return result;
  std::string user, password;
  const bool parsed = ParseBasicAuth(*authorization, user, password);
  const auto now = now_();
  // The prefixes keep an address and a user name with the same text from sharing a count.
  const std::string addressKey = "address " + address;
  const std::string userKey = "user " + user;

  std::shared_ptr<const UsersFile> users = Users();
  const Login* login = parsed ? users->Find(user) : nullptr;
  // crypt(3) reads the password up to a NUL, so "secret\0anything" would pass
  // for "secret": such a password is wrong, whatever follows.
  const bool plain = user.find('\0') == std::string::npos && password.find('\0') == std::string::npos;
  // A remembered pair skips the holds too, so wrong tries by others under this name do not lock
  // out its user while the cache holds it.
  if (parsed && plain && login && cache_.Holds(user, password, now)) {
    result.outcome = AuthResult::Outcome::kAccepted;
  } else {
    // The longer of the two holds counts; a header that did not parse has no user, so the address
    // alone is asked.
    const int held = std::max(backoff_.HeldFor(addressKey, now), parsed ? backoff_.HeldFor(userKey, now) : 0);
    if (held > 0) {
      result.outcome = AuthResult::Outcome::kHeldBack;
      result.retryAfterSeconds = held;
      return result;
    }
    // Names not in the file are checked against a hash of the same kind, so
    // both answers take the time of one hash.
    const bool matches = PasswordMatches(plain ? password : std::string(), login ? login->hash : users->DecoyHash());
    // A match is not enough alone, as the comparison also runs for unknown names and with an empty
    // password in place of one holding a NUL.
    if (parsed && plain && login && matches) {
      result.outcome = AuthResult::Outcome::kAccepted;
      cache_.Remember(user, password, now);
      // The address keeps its count, so one good login does not wipe out its wrong tries for other
      // names.
      backoff_.Succeeded(userKey);
    } else {
      if (backoff_.Failed(addressKey, now))
        log_("too many wrong logins from " + Printable(address) + ": held back for " +
             std::to_string(settings_.backoff.hold.count()) + " s");
      if (parsed && backoff_.Failed(userKey, now))
        log_("too many wrong logins for user \"" + Printable(user) + "\": held back for " +
             std::to_string(settings_.backoff.hold.count()) + " s");
      return result;
    }
  }
  result.login = *login;
  // Callers get a copy of the login without its hash, which they have no need for.
  result.login.hash.clear();
  return result;
}

}  // namespace service::auth

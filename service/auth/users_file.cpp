/*
 * Turns the text of the users file into a map of logins by name, and makes and checks the password
 * hashes it holds. Load reads the file and hands it to Parse, which takes each line apart field by
 * field and stops at the first bad one, leaving no logins. Parse also sets the decoy hash, so it
 * must have succeeded before that is used. FormatLine goes the other way, from a login to its
 * line.
 */
#include "users_file.h"

#include <crypt.h>
#include <strings.h>

#include <memory>

#include "config/blanks.h"
#include "config/config_file.h"

namespace service::auth {
namespace {

// Differences are gathered over the whole length instead of returning at the first; only unequal
// lengths end it early.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Cuts the next colon-separated field off `rest`; the whole rest when there
// is no colon left.
std::string_view NextField(std::string_view& rest, bool& more) {
  // more tells "bob" from "bob:", which both leave rest empty.
  auto colon = rest.find(':');
  std::string_view field = rest.substr(0, colon);
  more = colon != std::string_view::npos;
  rest = more ? rest.substr(colon + 1) : std::string_view();
  return field;
}

}  // namespace

std::string_view RoleName(Role role) { return role == Role::kModerator ? "moderator" : "bbs"; }

bool ParseRole(std::string_view text, Role& role) {
  for (Role r : {Role::kBbs, Role::kModerator}) {
    std::string_view name = RoleName(r);
    // The lengths are compared first, so "mod" does not pass for moderator; the count also keeps
    // strncasecmp inside a view that has no closing NUL.
    if (text.size() == name.size() && strncasecmp(text.data(), name.data(), name.size()) == 0) {
      role = r;
      return true;
    }
  }
  return false;
}

bool UsersFile::Parse(std::string_view text, std::string* error) {
  logins_.clear();
  decoy_.clear();
  for (const config::ConfigLine& entry : config::ConfigLines(text)) {
    std::string_view line = entry.text;
    auto fail = [&](const std::string& why) {
      *error = std::to_string(entry.number) + ": " + why;
      logins_.clear();
      return false;
    };
    Login login;
    bool more = false;
    std::string_view rest = line;
    login.name = NextField(rest, more);
    if (login.name.empty() || !more) return fail("expected user:hash with a crypt hash (make one with --hash-password)");
    login.hash = NextField(rest, more);
    if (login.hash.size() < 2 || login.hash[0] != '$')
      return fail("expected user:hash with a crypt hash (make one with --hash-password)");
    if (more) {
      std::string_view role = config::TrimBlanks(NextField(rest, more));
      if (!role.empty() && !ParseRole(role, login.role))
        return fail("the role must be bbs or moderator, not \"" + std::string(role) + "\"");
      // The rest is taken whole, not by NextField: "bbs:Node 1: The Pit" keeps its second colon
      // and gives "Node 1: The Pit".
      if (more) login.bbsName = config::TrimBlanks(rest);
    }
    // Copied before the login is moved into the map below. emplace leaves an existing name alone,
    // which is why a repeated one changes nothing.
    if (decoy_.empty()) decoy_ = login.hash;
    logins_.emplace(login.name, std::move(login));
  }
  // With no login to copy, any hash of the usual kind will do.
  if (decoy_.empty()) decoy_ = HashPassword("decoy");
  return true;
}

bool UsersFile::Load(const std::string& path, std::string* error) {
  std::string text;
  if (config::ReadFailure failure; !config::ReadConfigFile(path, text, failure)) {
    *error = (failure.opened ? "cannot read users file " : "cannot open users file ") + path + failure.reason;
    return false;
  }
  if (!Parse(text, error)) {
    *error = path + ":" + *error;
    return false;
  }
  return true;
}

const Login* UsersFile::Find(std::string_view name) const {
  auto it = logins_.find(name);
  return it == logins_.end() ? nullptr : &it->second;
}

std::string FormatLine(const Login& login) {
  std::string line = login.name + ":" + login.hash;
  // A BBS name needs the role field before it, even for the default role, or it would be read back
  // as the role.
  if (login.role != Role::kBbs || !login.bbsName.empty()) line += ":" + std::string(RoleName(login.role));
  if (!login.bbsName.empty()) line += ":" + login.bbsName;
  return line;
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The null prefix, zero cost and null random bytes leave the method, its cost and the salt's
  // randomness to the library.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(password.c_str(), salt, data.get(), sizeof(crypt_data));
  return hashed && hashed[0] == '$' ? hashed : std::string();
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  auto data = std::make_unique<crypt_data>();
  // The stored hash doubles as the setting: crypt takes the method, cost and salt from its start,
  // so the right password gives the same string again.
  const char* hashed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
  return hashed != nullptr && SameBytes(hashed, hash);
}

}  // namespace service::auth

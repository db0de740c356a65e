// Who may post: the users file, one login a line,
//   user:hash[:ROLE[:BBS NAME]]
// with the hash in the crypt(3) form ("$y$...", "$6$...") so that the file
// holds no password in the clear. ROLE is "bbs" (the default, also when the
// field is empty) or "moderator". BBS NAME is the rest of the line, colons
// and all; a login that names a BBS posts only under that name. Blank lines
// and lines starting with '#' are skipped. A line of only "user:hash" means
// what it always meant: a bbs login that may post under any name.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace service::auth {

enum class Role { kBbs, kModerator };

std::string_view RoleName(Role role);
// False for anything but the two role names (compared without case).
bool ParseRole(std::string_view text, Role& role);

struct Login {
  std::string name;
  std::string hash;
  Role role = Role::kBbs;
  std::string bbsName;  // surrounding blanks removed; empty: any name
};

class UsersFile {
 public:
  // False, with error naming the line, when a line is not of the form above.
  // The first line of a name counts.
  bool Parse(std::string_view text, std::string* error);
  // As Parse, from a file; error names the file too.
  bool Load(const std::string& path, std::string* error);

  const Login* Find(std::string_view name) const;
  std::size_t size() const { return logins_.size(); }
  // A hash of a real login's kind and cost, for checking passwords of names
  // that are not in the file in the same time as those that are.
  const std::string& DecoyHash() const { return decoy_; }

 private:
  std::map<std::string, Login, std::less<>> logins_;
  std::string decoy_;
};

// The line for a login, as Parse reads it back.
std::string FormatLine(const Login& login);

// A fresh hash of password with the system's preferred method; empty on
// failure.
std::string HashPassword(const std::string& password);

// The same password check crypt(3) makes, in time that does not depend on
// where the two hashes first differ.
bool PasswordMatches(const std::string& password, const std::string& hash);

}  // namespace service::auth

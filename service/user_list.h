// The service's posters: a text file of "user:hash" lines, the hash in the
// crypt(3) form ("$y$...", "$6$..."), so that the file holds no password in
// the clear. Blank lines and lines starting with '#' are skipped.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace service {

class UserList {
 public:
  // False, with error naming the file and line, when the file cannot be read
  // or a line is not "user:hash" with a crypt hash.
  bool Load(const std::string& path, std::string* error);
  bool Parse(std::string_view text, std::string* error);

  bool Check(const std::string& user, const std::string& password) const;
  std::size_t size() const { return hashes_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> hashes_;
};

// A fresh hash of password with the system's preferred method; empty on
// failure.
std::string HashPassword(const std::string& password);

// "user:password" from an "Authorization: Basic ..." header value.
bool ParseBasicAuth(std::string_view header, std::string& user, std::string& password);

}  // namespace service

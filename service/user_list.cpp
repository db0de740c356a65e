/*
 * Keeps a map from user name to crypt(3) hash, filled from a text file, and answers whether a name
 * and password pair matches it. Load reads the whole file and hands the text to Parse, which
 * rebuilds hashes_; Check only reads that map. HashPassword makes hashes in the form Parse
 * accepts, and ParseBasicAuth splits a header value into the name and password that Check takes.
 * Parse changes the map in place without a lock, so no Check may run on the same object meanwhile.
 */
#include "user_list.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace service {
namespace {

// Differences are gathered over the full length instead of stopping at the first one, so the time
// taken does not tell how many leading bytes agree.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// bits collects six bits per character and count says how many are not yet written out. For "YT"
// the values 24 and 19 give 1555 with count 12; shifting right by the 4 left over yields 97, 'a'.
bool Base64Decode(std::string_view in, std::string& out) {
  out.clear();
  unsigned bits = 0;
  int count = 0;
  std::size_t i = 0;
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
  // Once padding starts, only more '=' may follow. Its amount is not checked and leftover bits are
  // dropped, so "YQ" and "YQ==" both decode to "a".
  for (; i < in.size(); ++i)
    if (in[i] != '=') return false;
  return true;
}

}  // namespace

bool UserList::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    *error = "cannot open users file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read users file " + path;
    return false;
  }
  // Parse's message starts with the line number, so the prefix gives "path:3: expected ...".
  if (!Parse(text.str(), error)) {
    *error = path + ":" + *error;
    return false;
  }
  return true;
}

bool UserList::Parse(std::string_view text, std::string* error) {
  // After a failure the map holds just the entries above the bad line.
  hashes_.clear();
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // Without the npos case, eol + 1 would wrap to 0 and the last line would be read forever.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    // The test for an empty hash must come before line[colon + 1], which would otherwise read past
    // the line's end.
    if (colon == 0 || colon == std::string_view::npos || line.substr(colon + 1).empty() ||
        line[colon + 1] != '$') {
      *error = std::to_string(lineNo) + ": expected user:hash with a crypt hash (make one with --hash-password)";
      return false;
    }
    // emplace does not overwrite, so the first line for a name wins.
    hashes_.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }
  return true;
}

bool UserList::Check(const std::string& user, const std::string& password) const {
  auto it = hashes_.find(user);
  if (it == hashes_.end()) return false;
  auto data = std::make_unique<crypt_data>();
  // The stored hash doubles as the setting: crypt_rn takes method and salt from it, so the right
  // password reproduces the same string.
  const char* hashed = crypt_rn(password.c_str(), it->second.c_str(), data.get(), sizeof(crypt_data));
  return hashed != nullptr && SameBytes(hashed, it->second);
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null prefix selects the library's preferred method, and null random bytes make it fetch its
  // own.
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_rn(password.c_str(), salt, data.get(), sizeof(crypt_data));
  return hashed && hashed[0] == '$' ? hashed : std::string();
}

// Splitting at the first colon lets a password contain more of them: "bob:a:b" gives "bob" and
// "a:b". On false, user and password are left as they were.
bool ParseBasicAuth(std::string_view header, std::string& user, std::string& password) {
  constexpr std::string_view kScheme = "Basic ";
  if (header.size() < kScheme.size() || strncasecmp(header.data(), kScheme.data(), kScheme.size()) != 0)
    return false;
  header.remove_prefix(kScheme.size());
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  std::string decoded;
  if (!Base64Decode(header, decoded)) return false;
  auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

}  // namespace service

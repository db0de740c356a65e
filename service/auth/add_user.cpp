/*
 * Puts one login into the users file. AddUser checks the input, takes the lock, reads and parses
 * the present text, hashes the password, and replaces the file with the text WithLogin makes. The
 * lock is held from before the read until after the replacement, so the new text is built on the
 * latest one.
 */
#include "add_user.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace service::auth {

std::string WithLogin(std::string_view text, const Login& login) {
  std::string out;
  bool placed = false;
  while (!text.empty()) {
    auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    const bool ended = eol != std::string_view::npos;
    text = ended ? text.substr(eol + 1) : std::string_view();
    // The whole name up to the first colon is compared, so "pitfall:..." is not taken for "pit".
    const bool ours = !line.empty() && line.front() != '#' && line.substr(0, line.find(':')) == login.name;
    if (ours && !placed) {
      out += FormatLine(login) + (line.ends_with('\r') ? "\r" : "");
      placed = true;
    } else {
      out += line;
    }
    // A last line without a newline gets one, so that an added login starts on its own line.
    out += "\n";
  }
  if (!placed) out += FormatLine(login) + "\n";
  return out;
}

bool CheckNewLogin(const Login& login, std::string* error) {
  // The cast keeps bytes from 128 up, negative in a signed char, from counting as control
  // characters.
  auto bad = [](std::string_view s, std::string_view also) {
    for (char c : s)
      if (static_cast<unsigned char>(c) < 32 || c == 127 || also.find(c) != std::string_view::npos) return true;
    return false;
  };
  if (login.name.empty() || login.name.front() == '#' || bad(login.name, ": "))
    return *error = "a user name needs at least one character and no colon, blank or control character", false;
  // Colons are allowed here because the BBS name is the line's last field.
  if (bad(login.bbsName, ""))
    return *error = "a BBS name may hold no control characters", false;
  return true;
}

bool AddUser(const std::string& path, Login login, const std::string& password, std::string* error) {
  if (!CheckNewLogin(login, error)) return false;
  if (password.empty()) return *error = "the password is empty", false;
  FileLock lock(path + ".lock");
  if (!lock.Held()) return *error = "cannot lock " + path + ".lock", false;
  std::string text;
  if (FileExists(path)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in.is_open() || in.bad()) return *error = "cannot read users file " + path, false;
    text = content.str();
    // Parsed just as a check; the new text is made from the raw text, which keeps comments and
    // line order.
    UsersFile current;
    if (!current.Parse(text, error)) return *error = path + ":" + *error + " (the file is left as it is)", false;
  }
  login.hash = HashPassword(password);
  if (login.hash.empty()) return *error = "could not hash the password", false;
  return ReplaceFileAtomically(path, WithLogin(text, login), 0600, error);
}

}  // namespace service::auth

// The operator's "adduser" command: puts one login into the users file.
#pragma once

#include <string>
#include <string_view>

#include "users_file.h"

namespace service::auth {

// The users file's text with `login`'s line in place of the first line of
// that name, or added at the end; every other line, comments included, as
// it was.
std::string WithLogin(std::string_view text, const Login& login);

// False, with error, for a name or BBS name the file could not hold.
bool CheckNewLogin(const Login& login, std::string* error);

// Hashes the password and writes the login into the file at path (made when
// missing), replacing the file whole with only its owner able to read it. A
// file that does not parse is left alone. Two runs at once wait for each
// other, so neither loses the other's line.
bool AddUser(const std::string& path, Login login, const std::string& password, std::string* error);

}  // namespace service::auth

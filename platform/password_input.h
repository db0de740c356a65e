// Reading a password the way a login program does: from the terminal with
// echo turned off when standard input is one, else the first line of
// standard input (for scripts). Never from the command line, where any local
// user could read it.
#pragma once

#include <optional>
#include <string>

// Shows `prompt` on the terminal (only when there is one) and reads one
// line, without its line end. Nothing at the end of input.
std::optional<std::string> ReadPassword(const std::string& prompt);

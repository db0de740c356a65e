// The service's settings files of one entry a line (the users file, the
// blocked words): read whole, then taken line by line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service::config {

struct ConfigLine {
  int number = 0;  // from 1, counting every line of the file
  std::string_view text;
};

// The whole file. On failure, error says what and why: "cannot open <what>
// <path>: <reason>" or "cannot read <what> <path>: <reason>" (a folder, a
// read error).
bool ReadConfigFile(const std::string& path, std::string_view what, std::string& text, std::string* error);

// The lines that hold something, without their line end (LF or CR LF):
// lines of nothing but blanks and lines that start with '#' are left out.
// The lines point into text.
std::vector<ConfigLine> ConfigLines(std::string_view text);

}  // namespace service::config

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

struct ReadFailure {
  bool opened = false;  // false: it could not be opened; true: opened, but not read
  std::string reason;   // ": no such file or directory", ": it is a folder", ...
};

// The whole file, or why not.
bool ReadConfigFile(const std::string& path, std::string& text, ReadFailure& failure);

// The lines that hold something, without their line end (LF or CR LF):
// lines of nothing but blanks and lines that start with '#' are left out.
// The lines point into text.
std::vector<ConfigLine> ConfigLines(std::string_view text);

}  // namespace service::config

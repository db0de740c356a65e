/*
 * Reads a settings file whole and cuts it into numbered lines, dropping the empty ones and
 * comments.
 */
#include "config_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace service::config {

bool ReadConfigFile(const std::string& path, std::string& text, ReadFailure& failure) {
  // With ec given, a missing path does not throw; it counts as no folder, and the open below
  // reports why it failed.
  std::error_code ec;
  // A folder opens like a file and reads as an empty one.
  if (std::filesystem::is_directory(path, ec)) {
    failure = {true, ": it is a folder"};
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    failure = {false, std::string(": ") + std::strerror(errno)};
    return false;
  }
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) {
    failure = {true, ""};
    return false;
  }
  text = std::move(whole).str();
  return true;
}

std::vector<ConfigLine> ConfigLines(std::string_view text) {
  std::vector<ConfigLine> lines;
  int number = 0;
  while (!text.empty()) {
    ++number;
    auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a line end empties text, which ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are ruled out first, so front() never meets an empty line. A '#' after a blank
    // does not make a comment.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
    lines.push_back({number, line});
  }
  return lines;
}

}  // namespace service::config

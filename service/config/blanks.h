// Blanks around a value, as the service's files and request headers allow
// them: spaces and tabs only.
#pragma once

#include <string_view>

namespace service::config {

inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace service::config

// Bans match names without regard to ASCII case or surrounding blanks, so
// "The Pit " and "the pit" are one BBS. Both back-ends store and look up
// this key beside the name as given.
#pragma once

#include <string>
#include <string_view>

namespace service {

inline std::string BanKey(std::string_view name) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace service

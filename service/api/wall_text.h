// The wall's text for readers outside the BBS world: entries are stored in
// code page 437, and JSON and Atom readers want UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace service::api {

// Control characters dropped, every other byte as the Unicode character
// code page 437 shows it.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace service::api

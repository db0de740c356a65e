// How the CGI program writes its response: every line ends with CR LF and is
// flushed at once, so that what the page has written is on its way before
// anything a started program prints.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace cgi {

inline constexpr std::size_t kLineMax = 255;

// A line built from pieces keeps at most its first 255 characters.
std::string Joined(std::initializer_list<std::string_view> pieces);

// Writes text, CR LF, and flushes.
void WriteLine(std::ostream& out, std::string_view text);

// "Content-type: text/html" and the empty line that ends the header.
void WriteResponseHeader(std::ostream& out);

}  // namespace cgi

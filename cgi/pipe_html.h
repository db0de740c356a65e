// Colour codes in one-liners become HTML font tags on the web page. Two code
// forms are understood: the pipe code ('|' and two characters read as a
// number) and the backtick code ('`' and one character).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cgi {

// The font tag of a code number that sets a foreground colour (see
// wall/oneliner_text.h) other than 0, which the page has no black for; none
// for backgrounds and any other number.
std::optional<std::string_view> CgiColourTag(int colour);

// Text from the wall with its codes replaced by tags, and what is not turned
// into a tag escaped as HTML text (see html_text.h), so no list can put
// markup in the page. Tags are opened only: the cell's closing tag ends them.
std::string PipeHtmlEscaped(std::string_view text);

}  // namespace cgi

// Colour codes in one-liners become HTML font tags on the web page. Two code
// forms are understood: the pipe code ('|' and two characters read as a
// number) and the backtick code ('`' and one character).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace cgi {

// The font tag of a code number that sets a foreground colour (see
// wall/oneliner_text.h) other than 0, which the page has no black for; none
// for backgrounds and any other number.
std::optional<std::string_view> CgiColourTag(int colour);

// The text with its codes replaced by tags. Characters are not escaped for
// HTML, and tags are opened only: the cell's closing tag ends them.
std::string PipeHtml(std::string_view text);

// The same for text from the wall: what is not turned into a tag is escaped
// as HTML text (see html_text.h), so no list can put markup in the page.
std::string PipeHtmlEscaped(std::string_view text);

// Writes PipeHtml(text) with no line end.
void WritePipeHtml(std::ostream& out, std::string_view text);
// Writes PipeHtml(text), then "<BR>" and a line end.
void WritePipeHtmlBreak(std::ostream& out, std::string_view text);

}  // namespace cgi

// Text from the wall, made safe to place in the page. The service sends its
// fields XML-escaped, and a character reference ("&amp;", "&#233;") is
// already escaped text, so it passes unchanged; every other character that
// could open or close markup is escaped here, whatever sent the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cgi {

// The length of the character reference ("&name;", "&#digits;",
// "&#xhex;") at the start of text, or 0 when it does not start with one.
std::size_t CharacterReferenceLength(std::string_view text);

// Appends text[at] to out as HTML text: '<', '>', '"' and '\'' as
// references, '&' as "&amp;" unless it starts a character reference.
void AppendHtmlCharacter(std::string& out, std::string_view text, std::size_t at);

// Every character of text as by AppendHtmlCharacter.
std::string HtmlText(std::string_view text);

}  // namespace cgi

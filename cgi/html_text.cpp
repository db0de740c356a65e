/*
 * Escapes text for the page one character at a time. Each step gets the whole text and a position,
 * because an '&' can be judged only by looking ahead to see whether a complete reference follows.
 */
#include "html_text.h"

namespace cgi {
namespace {

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The longest names HTML defines are some thirty characters; a longer run is
// no reference.
constexpr std::size_t kNameMax = 32;

}  // namespace

std::size_t CharacterReferenceLength(std::string_view text) {
  // The shortest reference, such as "&a;", has three characters.
  if (text.size() < 3 || text[0] != '&') return 0;
  std::size_t i = 1;
  bool (*accepts)(char) = IsAsciiAlnum;
  if (text[1] == '#') {
    i = 2;
    accepts = IsDigit;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
      accepts = IsHexDigit;
    }
  } else if (!((text[1] >= 'a' && text[1] <= 'z') || (text[1] >= 'A' && text[1] <= 'Z'))) {
    return 0;
  }
  std::size_t start = i;
  while (i < text.size() && i - start < kNameMax && accepts(text[i])) ++i;
  // Refuses "&#;" and "&#x;", which have no digits, and a run that stops at anything but ';'. For
  // "&amp;" i ends at 4, so the length is 5.
  if (i == start || i >= text.size() || text[i] != ';') return 0;
  return i + 1;
}

void AppendHtmlCharacter(std::string& out, std::string_view text, std::size_t at) {
  switch (text[at]) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    case '&':
      // Only the '&' is written here; the rest of the reference follows in later calls and holds
      // nothing that needs escaping.
      if (CharacterReferenceLength(text.substr(at)) > 0) {
        out.push_back('&');
      } else {
        out += "&amp;";
      }
      break;
    default: out.push_back(text[at]);
  }
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) AppendHtmlCharacter(out, text, i);
  return out;
}

}  // namespace cgi

// The add request's form body: fields separated by '&', each a name, '=' and
// a value, with '+' for a blank and '%' and two hex digits for any other
// character. Only the order of the fields counts, not their names.
#pragma once

#include <string>
#include <string_view>

namespace cgi {

struct FormValues {
  std::string alias;  // the first field's value
  std::string text;   // the second field's value
};

// The part of text before the first delimiter; that part and the delimiter
// leave text. Without a delimiter the whole text is taken and text is left
// empty.
std::string TakeField(std::string& text, char delimiter);

// '+' becomes a blank; then each '%' goes together with the (at most) two
// characters after it, and if those read as a hex number the character of
// that code takes their place. A produced character is never decoded again.
std::string UrlDecode(std::string_view value);

// Splits before it decodes, so an encoded '&' or '=' stays in its value.
FormValues DecodeFormBody(std::string_view body);

}  // namespace cgi

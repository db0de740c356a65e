/*
 * Cuts a form body into its first two values and decodes them. TakeField shortens the string it is
 * given, so successive calls on one string walk through the fields, and the order of those calls
 * decides which value is which.
 */
#include "form_decode.h"

namespace cgi {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name is taken off and dropped. A field without '=' is taken whole, which leaves an empty
// value; "a=b=c" leaves "b=c".
std::string FieldValue(std::string field) {
  TakeField(field, '=');
  return UrlDecode(field);
}

}  // namespace

std::string TakeField(std::string& text, char delimiter) {
  auto at = text.find(delimiter);
  std::string field;
  if (at == std::string::npos) {
    field.swap(text);
  } else {
    field = text.substr(0, at);
    text.erase(0, at + 1);
  }
  return field;
}

std::string UrlDecode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    char c = value[i] == '+' ? ' ' : value[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    // The escape takes up to two characters, whatever they are; a '+' among
    // them has already become a blank and so is no hex digit.
    std::size_t len = std::min<std::size_t>(2, value.size() - i - 1);
    // A lone '%' at the end starts as no number, so it yields nothing; "%4" still yields 4.
    int number = len > 0 ? 0 : -1;
    for (std::size_t k = 1; k <= len; ++k) {
      char d = value[i + k];
      int h = d == '+' ? -1 : HexValue(d);
      if (h < 0) {
        number = -1;
        break;
      }
      number = number * 16 + h;
    }
    if (number >= 0) out.push_back(static_cast<char>(number));
    // The escape is skipped whether or not it gave a character: "%G1x" leaves just "x".
    i += 1 + len;
  }
  return out;
}

FormValues DecodeFormBody(std::string_view body) {
  std::string rest(body);
  std::string first = TakeField(rest, '&');
  std::string second = TakeField(rest, '&');
  return {FieldValue(std::move(first)), FieldValue(std::move(second))};
}

}  // namespace cgi

/*
 * Encodes a one-liner's three values byte by byte and joins them into one form body.
 */
#include "form_encoding.h"

namespace wall {

std::string FormEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char c : value) {
    // Plain char may be signed; unsigned keeps b >> 4 within 0 to 15 for kHex. Byte 0xE9 gives 14
    // and 9, so "%E9".
    auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      out.push_back(c);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string FormBody(std::string_view text, std::string_view alias, std::string_view bbsName) {
  return "oneliner=" + FormEncode(text) + "&alias=" + FormEncode(alias) + "&bbsname=" + FormEncode(bbsName);
}

}  // namespace wall

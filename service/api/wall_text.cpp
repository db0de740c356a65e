/*
 * Converts stored text to UTF-8 one byte at a time, after control characters are dropped.
 */
#include "wall_text.h"

#include "oneliner_text.h"
#include "platform/cp437.h"
#include "wall_api.h"

namespace service::api {

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // Room for half as much again, since a character beyond ASCII takes two or three bytes; the
  // string still grows if needed.
  out.reserve(text.size() + text.size() / 2);
  for (char c : wall::DropControlCharacters(text)) AppendCp437AsUtf8(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace service::api

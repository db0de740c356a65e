/*
 * Works byte by byte on one field's text and keeps no state between calls. One test of a pipe
 * code's form serves both stripping and colour lookup; the lookup then narrows by number, so "|99"
 * is stripped although it sets no colour.
 */
#include "oneliner_text.h"

namespace wall {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string DropControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // char may be signed; without the cast a byte such as 0xB0 would be negative, fall below 32
    // and be dropped.
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) out.push_back(c);
  }
  return out;
}

bool StartsWithPipeCode(std::string_view text) {
  if (text.size() < kPipeCodeLength || text[0] != '|') return false;
  const char kind = text[1];
  return (IsDigit(kind) || kind == 'B' || kind == 'b') && IsDigit(text[2]);
}

std::optional<PipeColour> PipeColourOfNumber(long n) {
  if (n >= 0 && n <= 15) return PipeColour{false, static_cast<uint8_t>(n)};
  if (n >= 16 && n <= 23) return PipeColour{true, static_cast<uint8_t>(n - 16)};
  return std::nullopt;
}

std::optional<PipeColour> PipeColourAt(std::string_view text) {
  if (!StartsWithPipeCode(text)) return std::nullopt;
  const int digit = text[2] - '0';
  if (text[1] == 'B' || text[1] == 'b') {
    if (digit > 7) return std::nullopt;
    return PipeColour{true, static_cast<uint8_t>(digit)};
  }
  return PipeColourOfNumber((text[1] - '0') * 10 + digit);
}

std::string WithoutPipeCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (StartsWithPipeCode(text.substr(i))) {
      i += kPipeCodeLength - 1;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ShowsNothing(std::string_view text) {
  // Control characters go first, since dropping one can join a bar and digits into a code that
  // must then vanish too.
  return WithoutPipeCodes(DropControlCharacters(text)).find_first_not_of(' ') == std::string::npos;
}

}  // namespace wall

#include "pipe_html.h"

#include <array>

#include "html_text.h"
#include "oneliner_text.h"

namespace cgi {
namespace {

constexpr std::array<std::string_view, 16> kColourTags = {
    "",
    "<FONT COLOR=\"Blue\">",
    "<FONT COLOR=\"Green\">",
    "<FONT COLOR=\"Cyan\">",
    "<FONT COLOR=\"Red\">",
    "<FONT COLOR=\"Purple\">",
    "<FONT COLOR=\"Yellow\">",
    "<FONT COLOR=\"#CFCFCF\">",
    "<FONT COLOR=\"#7F7F7F\">",
    "<FONT COLOR=\"#0000FF\">",
    "<FONT COLOR=\"#00FF00\">",
    "<FONT COLOR=\"#00FFFF\">",
    "<FONT COLOR=\"#FF0000\">",
    "<FONT COLOR=\"#FF00FF\">",
    "<FONT COLOR=\"Yellow\">",
    "<FONT COLOR=\"White\">",
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two characters after a bar, read the usual text-to-integer way:
// leading blanks, an optional sign, then decimal digits or '$' and hex
// digits. Anything else, trailing blanks included, makes it no number.
std::optional<int> PipeNumber(std::string_view digits) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < digits.size() && digits[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == digits.size()) return std::nullopt;
  int value = 0;
  for (; i < digits.size(); ++i) {
    int d = HexDigit(digits[i]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
  }
  return negative ? -value : value;
}

// The character after a backtick: 1-9 are themselves, 0 is ten, and
// "!@#$%" are eleven to fifteen.
std::optional<int> BacktickNumber(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  switch (c) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> CgiColourTag(int colour) {
  const auto code = wall::PipeColourOfNumber(colour);
  if (!code || code->background || code->colour == 0) return std::nullopt;
  return kColourTags[code->colour];
}

// Characters that are not turned into a tag are written as HTML text.
std::string PipeHtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 32);
  auto literal = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k) AppendHtmlCharacter(out, text, k);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '|' && i + 2 < text.size()) {
      auto number = PipeNumber(text.substr(i + 1, 2));
      auto tag = number ? CgiColourTag(*number) : std::nullopt;
      if (tag) {
        out += *tag;
      } else {
        literal(i, 3);
      }
      i += 3;
    } else if (c == '`' && i + 1 < text.size()) {
      auto tag = [&]() -> std::optional<std::string_view> {
        auto number = BacktickNumber(text[i + 1]);
        return number ? CgiColourTag(*number) : std::nullopt;
      }();
      if (tag) {
        out += *tag;
      } else {
        literal(i, 2);
      }
      i += 2;
    } else {
      literal(i, 1);
      ++i;
    }
  }
  return out;
}

}  // namespace cgi

// What a one-liner's fields may hold, one set of rules for the door, the web
// page and the wall service: how long a field is, which characters never
// reach a reader, what a pipe colour code is and which colour it sets, and
// when a text shows nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wall {

// The longest text, alias or BBS name the service takes, in bytes; the web
// page cuts what it is given to this, the service refuses anything longer.
inline constexpr std::size_t kFieldMax = 255;

// The list comes from a service anyone can post to: control characters
// (below 32, and 127) would let a poster drive every reader's terminal, so
// they are dropped from what is stored and from what is shown. Pipe colour
// codes stay.
std::string DropControlCharacters(std::string_view text);

// A pipe code is a bar, a digit or 'B'/'b', and a digit: "|07", "|B1". Every
// code of that form is markup, not something a reader sees, whether or not
// it sets a colour.
inline constexpr std::size_t kPipeCodeLength = 3;
bool StartsWithPipeCode(std::string_view text);

// The colour a pipe code sets: a foreground 0-15 or a background 0-7.
struct PipeColour {
  bool background = false;
  uint8_t colour = 0;
};

// The colour of code number n: 0-15 a foreground, 16-23 background n - 16;
// none for any other number.
std::optional<PipeColour> PipeColourOfNumber(long n);

// The colour the pipe code at the start of text sets: "|00" to "|23" as
// their numbers, "|B0" to "|B7" (or "|b0") a background. None for any other
// text, other codes of the pipe-code form included.
std::optional<PipeColour> PipeColourAt(std::string_view text);

// The text without its pipe codes.
std::string WithoutPipeCodes(std::string_view text);

// True when nothing is left to see once control characters and pipe codes
// are gone: nothing but blanks, or nothing at all. Such a one-liner is not
// posted.
bool ShowsNothing(std::string_view text);

}  // namespace wall

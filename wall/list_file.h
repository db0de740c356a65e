// The layout of the wall's list reply as the door and the CGI page read it:
// two preamble lines, then seven lines per entry with the text, alias and BBS
// name on the entry's lines 3, 4 and 5, each between a start and an end tag.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace wall {

inline constexpr std::size_t kTextMax = 255;

struct OneLiner {
  std::string text;
  std::string alias;
  std::string bbsName;
};

// Everything up to and including the first '>' goes, then everything from the
// first '<' of what is left. A line without tags comes back as it is.
std::string ExtractField(std::string_view line);

// The list comes from a service anyone can post to: control characters
// (below 32, and 127) would let a poster drive every reader's terminal, so
// they are dropped before a field is shown. Pipe colour codes stay.
std::string DropControlCharacters(std::string_view text);

// Reads lines the way the programs' text files do: a line ends at LF, a CR
// right before the LF is not part of it, and only the first 255 characters of
// a longer line are kept (the rest of that line is skipped). At the end of the
// data every further line reads as empty.
class ListReader {
 public:
  explicit ListReader(std::istream& in) : in_(in) {}

  // Skips the two preamble lines. Call once before the first Next().
  void SkipPreamble();
  // False at the end of the data, which is only tested before an entry
  // starts; an entry cut short is completed with empty lines. The fields
  // come back extracted and without control characters.
  bool Next(OneLiner& entry);

  bool AtEnd();
  std::string ReadLine();

 private:
  std::istream& in_;
};

}  // namespace wall

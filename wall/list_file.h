// The layout of the wall's list reply as the door and the CGI page read it:
// two preamble lines, then seven lines per entry with the text, alias and BBS
// name on the entry's lines 3, 4 and 5, each between a start and an end tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "oneliner_text.h"

namespace wall {

// The longest list line a reader holds. Far beyond any field: the service
// escapes every & of a 255-character text as five bytes.
inline constexpr std::size_t kListLineMax = 64 * 1024;

struct OneLiner {
  std::string text;
  std::string alias;
  std::string bbsName;
};

// Everything up to and including the first '>' goes, then everything from the
// first '<' of what is left. A line without tags comes back as it is.
std::string_view ExtractField(std::string_view line);

// Gives the byte that shows a Unicode code point beyond ASCII in the reader's
// character set, or -1 when it has none.
using NarrowFn = int (*)(char32_t codePoint);

// Decodes the five XML entity references (&amp; &lt; &gt; &quot; &apos;) and
// numeric character references (&#233; &#xE9;). A code point below 128 is
// its ASCII byte, a higher one the byte narrow gives, or '?' where there is
// none. An ampersand that starts no complete reference stays as it is.
std::string DecodeReferences(std::string_view text, NarrowFn narrow);

// How a reader takes the list's lines and fields.
struct ListReadOptions {
  // A longer line keeps this many bytes; the rest of it is skipped, so the
  // next line is always the next line of the file.
  std::size_t lineMax = kFieldMax;
  // Set: fields have their references decoded (see DecodeReferences) before
  // control characters go and the field is cut to kFieldMax bytes. Unset:
  // fields keep their references, for a reader that hands them on to HTML.
  NarrowFn narrow = nullptr;
};

// Follows a list's line ends, as a reader of the whole data meets them, to
// find where its last `keep` entries start: entry n starts on line 2 + 7n,
// and a start at the very end of the data starts nothing. What
// ListReader::SkipToLastEntries finds, for a pass that already read the data.
class EntryStartFinder {
 public:
  explicit EntryStartFinder(std::size_t keep) : starts_((keep == 0 ? 1 : keep) + 1) {}

  // A line ended; `next` is the offset of the byte after its LF.
  void LineEnded(std::uint64_t next) {
    if (--untilStart_ > 0) return;
    untilStart_ = 7;
    starts_[slot_] = next;
    ++found_;
    if (++slot_ == starts_.size()) slot_ = 0;
  }
  // Up to 64 lines ended at once: bit i of `lfs` set says the byte at
  // `base + i` is an LF. The same as LineEnded for each, in order, at the
  // cost of one count for lines that start no entry.
  void LinesEnded(std::uint64_t lfs, std::uint64_t base) {
    auto count = CountBits(lfs);
    while (count >= untilStart_) {
      for (unsigned k = 1; k < untilStart_; ++k) lfs &= lfs - 1;  // the LFs before the entry's start
      count -= untilStart_;
      untilStart_ = 1;
      LineEnded(base + static_cast<unsigned>(__builtin_ctzll(lfs)) + 1);
      lfs &= lfs - 1;
    }
    untilStart_ -= count;
  }
  // The set bits of x, counted in a few steps: the builtin is a library call
  // on processors without a count instruction.
  static unsigned CountBits(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
  }
  // For data of `size` bytes: the offset to read the last entries from (the
  // end of the data when there are none).
  std::uint64_t Start(std::uint64_t size) const;

 private:
  std::vector<std::uint64_t> starts_;  // a ring one longer than `keep`
  std::size_t found_ = 0;
  std::size_t slot_ = 0;          // found_ % starts_.size()
  unsigned untilStart_ = 2;       // line ends until the next entry starts
};

// Reads lines the way the programs' text files do: a line ends at LF, a CR
// right before the LF is not part of it, and a line longer than the options'
// limit (255 unless told) is cut there. At the end of the data every further
// line reads as empty.
class ListReader {
 public:
  explicit ListReader(std::istream& in, ListReadOptions options = {}) : in_(in), options_(options) {}

  // Skips the two preamble lines. Call once before the first Next().
  void SkipPreamble();
  // From the start of the list: skips the preamble and every entry but the
  // last `keep`, so that Next() gives at most those. Counts line ends only,
  // without reading any field. The stream must be seekable; gives the
  // number of entries the list holds in all.
  std::size_t SkipToLastEntries(std::size_t keep);
  // False at the end of the data, which is only tested before an entry
  // starts; an entry cut short is completed with empty lines. The fields
  // come back extracted and without control characters.
  bool Next(OneLiner& entry);

  bool AtEnd();
  std::string ReadLine();
  void SkipLine();

 private:
  // ReadLine's line, valid until the next read.
  std::string_view ReadLineView();
  // The field of a list line, extracted and cleaned, into `field`.
  void Field(std::string_view line, std::string& field) const;

  std::istream& in_;
  ListReadOptions options_;
  std::vector<char> buffer_;  // one line as read, reused
};

}  // namespace wall

// Rewrites the list file once per run so that every line ends with CR LF.
// Lines are kept whole: a field with many characters escaped is longer than
// 255 bytes on its line, and splitting that line would shift every entry
// after it. Only a line beyond kLineMax (far more than any field) is cut,
// and the rest of that line dropped, so memory stays bounded. A file that is
// already in that form is left as it is; otherwise the rewrite streams the
// file through fixed buffers and replaces it whole, under an exclusive lock,
// so a reader never finds it missing, empty or half old and half new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "list_file.h"

// Where the raw lines come from: Read gives the number of bytes read, 0 at
// the end of the data, or -1 on an error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long Read(char* buffer, std::size_t size) = 0;
};

// Where the rewritten lines go: false when not every byte was written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const char* data, std::size_t size) = 0;
};

// Reads the source in blocks of 64 KiB (a block a system call). A CR is dropped wherever it
// stands, an LF ends a line, and a line longer than kLineMax keeps its first
// kLineMax characters (the rest of it is dropped). Characters after the last
// LF are not a line: at the end of the data they are dropped.
class RawLineReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kLineMax = wall::kListLineMax;

  explicit RawLineReader(ByteSource& source) : source_(source), buffer_(new char[kBlockSize]) { line_.reserve(kLineMax); }

  // The next line without its line end, or nullptr at the end of the data.
  // The text stays valid until the next call.
  const std::string* ReadRawLine();
  bool Failed() const { return failed_; }

 private:
  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t count_ = 0;
  std::size_t position_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  std::string line_;
};

// What a read through a source found.
struct LineEndScan {
  bool read = false;    // false when the source could not be read
  bool normal = false;  // normalising it would give it back byte for byte
  // The byte after the last LF (0 without any): where the lines its rewrite
  // keeps end. Set only when the source was read through.
  std::uint64_t linesEnd = 0;
};

// Reads the source and tells whether normalising it would give it back
// byte for byte: every CR is followed by an LF and every LF follows a CR, no
// line is longer than kLineMax, and the data is empty or ends with its line
// end. Without `entries` it stops at the first byte that tells otherwise.
// With `entries` it reads on to the end and reports every LF to it, normal
// or not: each LF ends one line of the rewrite too, so a file not yet
// rewritten has its entries start on the same lines as it will after.
LineEndScan ScanLineEnds(ByteSource& source, wall::EntryStartFinder* entries = nullptr);

// ScanLineEnds(...).normal: false too when the source cannot be read.
bool IsNormalised(ByteSource& source, wall::EntryStartFinder* entries = nullptr);

// Copies every raw line of the source to the sink followed by CR LF. Gives an
// error text when the source could not be read or the sink not written.
// With `entries`, the line ends of what is written are reported to it.
std::optional<std::string> NormaliseStream(ByteSource& source, ByteSink& sink,
                                           wall::EntryStartFinder* entries = nullptr);

// The text normalised, as NormaliseStream would write it.
std::string NormalisedText(std::string_view raw);

// What the check of the list file, or its rewrite, learnt on its way through
// it: where its last `keep` entries start, so that the first pass of the
// list display need not count the whole file again. Holds for the file of
// that size and modification time only.
struct ListTail {
  std::size_t keep = 1;
  bool known = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  std::uint64_t offset = 0;
  // The file is not normal yet: its bytes from `offset` on read as the
  // rewrite will have them through NormalisedText.
  bool raw = false;
  // The check found the file needs its rewrite and left it as it was.
  bool rewriteDue = false;
};

// Normalises the file at path in place. A file that cannot be opened is left
// alone (the list display reports it). Gives an error text when the rewrite
// could not be made; the original is then unchanged. With `tail`, the
// file's tail is noted there (tail->known) for tail->keep entries, whether
// it was found already normal or rewritten.
std::optional<std::string> NormaliseListFileAt(const std::string& path, ListTail* tail = nullptr);

// Checks the list file at path without changing it: its tail is noted in
// `tail` as for NormaliseListFileAt, and tail.rewriteDue says whether
// NormaliseListFileAt would rewrite it. A file that cannot be opened is left
// to the list display. Gives an error text when the file cannot be locked.
std::optional<std::string> CheckListFileAt(const std::string& path, ListTail& tail);

// The door's start-up step: checks the list file and keeps its tail for the
// list display's first pass. A file that needs its rewrite is shown as it
// stands, read as rewritten, and rewritten by FinishListNormalise once the
// menu is on the caller's screen, so that the caller does not wait for the
// rewrite (its sync to the disk above all).
void StartListNormalise(const std::string& path);

// Makes the rewrite StartListNormalise left due, if any, stopping the
// program with an I/O error report when it fails. Once made, or when none
// was due, it does nothing.
void FinishListNormalise();

// Whether StartListNormalise left a rewrite to make.
bool ListRewriteDue();

// FinishListNormalise for a door already ending: a failed rewrite leaves the
// file as it was (the next run tries again) and ends nothing.
void FinishListNormaliseQuietly();

// The tail noted by StartListNormalise for the list display, given once: a
// later call finds it unknown.
ListTail TakeStartupListTail();

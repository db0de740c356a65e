#include "list_normalise.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/file_replace.h"
#include "platform/files.h"

namespace {

#if defined(__SSE2__)
// Bit i set: byte i of the 64 at `data` is `c`.
std::uint64_t Mask64(const char* data, __m128i c) {
  std::uint64_t mask = 0;
  for (int part = 3; part >= 0; --part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
    mask = (mask << 16) | static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))));
  }
  return mask;
}

// Where the highest set bit of a mask not 0 stands.
unsigned LastBit(std::uint64_t mask) { return 63u - static_cast<unsigned>(__builtin_clzll(mask)); }
#endif

// The locked list file read from the start, through its own position.
class LockedFileSource : public ByteSource {
 public:
  explicit LockedFileSource(const LockedFile& file) : file_(file) {}
  long Read(char* buffer, std::size_t size) override {
    const long n = file_.ReadAt(buffer, size, at_);
    if (n > 0) at_ += static_cast<std::uint64_t>(n);
    return n;
  }

 private:
  const LockedFile& file_;
  std::uint64_t at_ = 0;
};

// Gathers the small line writes into one fixed block before they reach the
// replacement file.
class ReplacementSink : public ByteSink {
 public:
  static constexpr std::size_t kBlockSize = 64000;

  explicit ReplacementSink(FileReplacement& file) : file_(file), block_(new char[kBlockSize]) {}
  // Adds every byte written to *count.
  void Counting(std::uint64_t* count) { count_ = count; }
  bool Write(const char* data, std::size_t size) override {
    if (count_) *count_ += size;
    while (size > 0) {
      if (used_ == kBlockSize && !Flush()) return false;
      std::size_t take = std::min(size, kBlockSize - used_);
      std::memcpy(block_.get() + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
    }
    return true;
  }
  bool Flush() {
    const bool written = file_.Write(std::string_view(block_.get(), used_));
    used_ = 0;
    return written;
  }

 private:
  FileReplacement& file_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::uint64_t* count_ = nullptr;
};

// The list file at path as it stands, of `size` bytes when it was read or
// written through `entries`, its lines ending at `linesEnd`; the list display
// takes the note only for a file of this size and modification time.
void NoteTail(const std::string& path, std::uintmax_t size, std::uint64_t linesEnd,
              const wall::EntryStartFinder& entries, ListTail& tail) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error || std::filesystem::file_size(path, error) != size || error) return;
  tail.known = true;
  tail.size = size;
  tail.written = written;
  tail.offset = entries.Start(linesEnd);
}

std::string ErrnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

const std::string* RawLineReader::ReadRawLine() {
  line_.clear();
  if (atEnd_) return nullptr;
  for (;;) {
    if (position_ >= count_) {
      long n = source_.Read(buffer_.get(), kBlockSize);
      if (n <= 0) {
        failed_ = n < 0;
        atEnd_ = true;
        line_.clear();
        return nullptr;
      }
      count_ = static_cast<std::size_t>(n);
      position_ = 0;
    }
    // Whole runs between CRs go into the line at once, up to the line end
    // or the end of the block, whichever comes first.
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + count_;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
    const char* stop = lf ? lf : end;
    for (const char* p = begin; p < stop && line_.size() < kLineMax;) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
      const char* runEnd = cr ? cr : stop;
      line_.append(p, std::min(static_cast<std::size_t>(runEnd - p), kLineMax - line_.size()));
      p = cr ? cr + 1 : stop;
    }
    position_ = static_cast<std::size_t>(stop - buffer_.get());
    if (lf) {
      ++position_;
      return &line_;
    }
  }
}

namespace {

// Follows a file through its CRs and LFs: every LF must come right after a
// CR, and every CR right before an LF. Once the bytes break that form, and
// someone wants the line ends, it goes on finding LFs only.
class LineEndCheck {
 public:
  explicit LineEndCheck(wall::EntryStartFinder* entries) : entries_(entries) {}

  // The bytes at `offset` in the file; false once there is no more to learn
  // from them (the form is broken and nobody wants the line ends).
  bool Take(const char* data, std::size_t size, std::uint64_t offset) {
    std::size_t resume = broken_ ? 0 : CheckForm(data, size, offset);
    if (!broken_) return true;
    if (!entries_) return false;
    // Past the break: every LF ends a line, whatever stands around it.
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (; resume + 64 <= size; resume += 64) {
      const std::uint64_t lfs = Mask64(data + resume, lf);
      if (lfs == 0) continue;
      entries_->LinesEnded(lfs, offset + resume);
      linesEnd_ = offset + resume + LastBit(lfs) + 1;
    }
#endif
    for (; resume < size; ++resume) {
      if (data[resume] != '\n') continue;
      linesEnd_ = offset + resume + 1;
      entries_->LineEnded(linesEnd_);
    }
    return true;
  }

  // At the end of `size` bytes: what was found.
  LineEndScan Finished(std::uint64_t size) const {
    LineEndScan scan;
    scan.read = true;
    scan.normal = !broken_ && !afterCr_ && linesEnd_ == size;
    scan.linesEnd = linesEnd_;
    return scan;
  }

 private:
  // Checks the form from the start of the bytes; where it breaks, sets
  // broken_ and gives the first byte whose LF, if it is one, is not yet
  // reported.
  std::size_t CheckForm(const char* data, std::size_t size, std::uint64_t offset) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The LFs must sit one place after the CRs: sixty-four bytes at a time
    // while the form holds; the block where it breaks is gone through again
    // sixteen at a time, which finds the very byte.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 64 <= size; i += 64) {
      const std::uint64_t crs = Mask64(data + i, cr);
      const std::uint64_t lfs = Mask64(data + i, lf);
      if (((crs << 1) | (afterCr_ ? 1u : 0u)) != lfs) break;
      if (lfs != 0) {
        // Only the line that ends at the block's first LF can be too long:
        // the others start in the block.
        const std::uint64_t first = offset + i + static_cast<unsigned>(__builtin_ctzll(lfs)) + 1;
        if (first - linesEnd_ - 2 > RawLineReader::kLineMax) break;
        if (entries_) entries_->LinesEnded(lfs, offset + i);
        linesEnd_ = offset + i + LastBit(lfs) + 1;
      }
      afterCr_ = (crs >> 63) != 0;
    }
    for (; i + 16 <= size; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
      unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      if ((((crs << 1) | (afterCr_ ? 1u : 0u)) & 0xFFFFu) != lfs) return Break(i);  // none of these reported
      afterCr_ = (crs & 0x8000u) != 0;
      if (lfs == 0) continue;
      const std::uint64_t first = offset + i + static_cast<unsigned>(__builtin_ctz(lfs)) + 1;
      if (!LineEnded(first)) return Break(static_cast<std::size_t>(first - offset));  // too long, reported
      lfs &= lfs - 1;  // the rest start in the block
      if (lfs == 0) continue;
      if (entries_) entries_->LinesEnded(lfs, offset + i);
      linesEnd_ = offset + i + LastBit(lfs) + 1;
    }
#endif
    for (; i < size; ++i) {
      const char c = data[i];
      if (afterCr_) {
        if (c != '\n') return Break(i);  // a CR that ends no line
        afterCr_ = false;
        if (!LineEnded(offset + i + 1)) return Break(i + 1);
      } else if (c == '\r') {
        afterCr_ = true;
      } else if (c == '\n') {
        return Break(i);  // an LF without its CR
      }
    }
    return size;
  }

  std::size_t Break(std::size_t at) {
    broken_ = true;
    return at;
  }

  // An LF ends a line; the next starts at `next`. False when the line was
  // too long for the form (it is reported all the same).
  bool LineEnded(std::uint64_t next) {
    const bool fits = next - linesEnd_ - 2 <= RawLineReader::kLineMax;
    linesEnd_ = next;
    if (entries_) entries_->LineEnded(next);
    return fits;
  }

  wall::EntryStartFinder* entries_;
  std::uint64_t linesEnd_ = 0;  // the byte after the last LF
  bool afterCr_ = false;        // the byte before was a CR
  bool broken_ = false;
};

// Bytes already in memory, as a source.
class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  long Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size());
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<long>(n);
  }

 private:
  std::string_view text_;
};

class TextSink : public ByteSink {
 public:
  explicit TextSink(std::string& text) : text_(text) {}
  bool Write(const char* data, std::size_t size) override {
    text_.append(data, size);
    return true;
  }

 private:
  std::string& text_;
};

}  // namespace

LineEndScan ScanLineEnds(ByteSource& source, wall::EntryStartFinder* entries) {
  char block[1 << 16];
  LineEndCheck check(entries);
  std::uint64_t base = 0;  // the offset of the block's first byte
  for (;;) {
    const long n = source.Read(block, sizeof block);
    if (n < 0) return {};
    if (n == 0) return check.Finished(base);
    if (!check.Take(block, static_cast<std::size_t>(n), base)) {
      LineEndScan scan;
      scan.read = true;  // not normal, and nothing more wanted
      return scan;
    }
    base += static_cast<std::uint64_t>(n);
  }
}

bool IsNormalised(ByteSource& source, wall::EntryStartFinder* entries) { return ScanLineEnds(source, entries).normal; }

std::string NormalisedText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size() + raw.size() / 16);
  TextSource source(raw);
  TextSink sink(text);
  (void)NormaliseStream(source, sink);  // neither side of it can fail
  return text;
}

std::optional<std::string> NormaliseStream(ByteSource& source, ByteSink& sink, wall::EntryStartFinder* entries) {
  RawLineReader reader(source);
  std::uint64_t written = 0;
  while (const std::string* line = reader.ReadRawLine()) {
    if (!sink.Write(line->data(), line->size()) || !sink.Write("\r\n", 2)) return "write failed";
    written += line->size() + 2;
    if (entries) entries->LineEnded(written);
  }
  if (reader.Failed()) return "read failed";
  return std::nullopt;
}

namespace {

// Nothing known of the tail but how many entries it is wanted for.
void ForgetTail(ListTail& tail) {
  const std::size_t keep = tail.keep;
  tail = ListTail{};
  tail.keep = keep;
}

// Opens and locks the list file; if it was replaced while we waited for the
// lock, the lock is on a file no longer in place, so starts over on the new
// one. Not held when the file is missing or no plain file.
std::optional<std::string> LockListFile(const std::string& path, LockedFile& file) {
  for (;;) {
    file = LockedFile(path, FileLock::Wait::kYes, LockedFile::Links::kFollow);
    if (file.LockFailed()) return ErrnoText("cannot lock " + path, file.LockError());
    if (!file.Held() || file.IsAt(path)) return std::nullopt;
  }
}

// Reads the locked file through; notes its tail when `tail` asks for one.
LineEndScan CheckLockedFile(const std::string& path, const LockedFile& file, ListTail* tail) {
  if (tail) ForgetTail(*tail);
  const std::uint64_t heldSize = file.Size();
  LockedFileSource check(file);
  wall::EntryStartFinder entries(tail ? tail->keep : 1);
  const LineEndScan scan = ScanLineEnds(check, tail ? &entries : nullptr);
  if (tail && scan.read) {
    if (scan.normal) {
      NoteTail(path, static_cast<std::uintmax_t>(heldSize), heldSize, entries, *tail);
    } else {
      NoteTail(path, static_cast<std::uintmax_t>(heldSize), scan.linesEnd, entries, *tail);
      tail->raw = true;
      tail->rewriteDue = true;
    }
  }
  return scan;
}

}  // namespace

std::optional<std::string> CheckListFileAt(const std::string& path, ListTail& tail) {
  LockedFile file;
  if (auto error = LockListFile(path, file)) return error;
  if (!file.Held()) {
    ForgetTail(tail);
    return std::nullopt;
  }
  const LineEndScan scan = CheckLockedFile(path, file, &tail);
  if (!scan.read) tail.rewriteDue = true;  // the rewrite will say what went wrong
  return std::nullopt;
}

std::optional<std::string> NormaliseListFileAt(const std::string& path, ListTail* tail) {
  if (tail) ForgetTail(*tail);
  LockedFile source;
  if (auto error = LockListFile(path, source)) return error;
  if (!source.Held()) return std::nullopt;  // missing, or no plain file

  // A file found normal has its tail noted by the check; one that is not
  // gets the tail of what its rewrite writes.
  if (CheckLockedFile(path, source, tail).normal) return std::nullopt;
  if (tail) ForgetTail(*tail);

  FileReplacement temp(path);
  if (!temp.Ok()) return ErrnoText("cannot create a temporary file beside " + path, temp.Error());
  const auto failed = [&] {
    return temp.FailedStep() == FileReplacement::Step::kRename ? ErrnoText("cannot replace " + path, temp.Error())
                                                               : ErrnoText("cannot write " + temp.TempPath(), temp.Error());
  };

  LockedFileSource in(source);
  ReplacementSink out(temp);
  wall::EntryStartFinder entries(tail ? tail->keep : 1);
  std::uint64_t size = 0;
  out.Counting(&size);
  if (auto error = NormaliseStream(in, out, tail ? &entries : nullptr)) return *error + " while normalising " + path;
  if (!out.Flush()) return failed();
  (void)temp.SetMode(source.Mode());
  if (!temp.Commit()) return failed();
  if (tail) NoteTail(path, static_cast<std::uintmax_t>(size), size, entries, *tail);
  return std::nullopt;  // the lock goes with the source's descriptor
}

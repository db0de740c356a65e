#include "list_normalise.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace {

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
// written through `entries`; the list display takes the note only for a file
// of this size and modification time.
void NoteTail(const std::string& path, std::uintmax_t size, const wall::EntryStartFinder& entries, ListTail& tail) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(path, error);
  if (error || std::filesystem::file_size(path, error) != size || error) return;
  tail.known = true;
  tail.size = size;
  tail.written = written;
  tail.offset = entries.Start(static_cast<std::uint64_t>(size));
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

bool IsNormalised(ByteSource& source, wall::EntryStartFinder* entries) {
  char block[1 << 16];
  std::uint64_t base = 0;      // the offset of the block's first byte
  std::size_t lineLength = 0;  // characters of the current line, its CR not counted
  bool afterCr = false;        // the block before ended with a CR
  for (;;) {
    const long n = source.Read(block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return lineLength == 0 && !afterCr;
    const char* p = block;
    const char* const end = block + n;
    const auto lineEnded = [&](const char* next) {
      if (entries) entries->LineEnded(base + static_cast<std::uint64_t>(next - block));
    };
    if (afterCr) {
      if (*p != '\n') return false;  // a CR that ends no line
      ++p;
      lineEnded(p);
      lineLength = 0;
      afterCr = false;
    }
    // From one CR to the next: the text between holds no LF, and each CR is
    // followed by its LF.
    while (p < end) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
      const char* stop = cr ? cr : end;
      if (std::memchr(p, '\n', static_cast<std::size_t>(stop - p))) return false;  // an LF without its CR
      lineLength += static_cast<std::size_t>(stop - p);
      if (lineLength > RawLineReader::kLineMax) return false;
      if (!cr) break;
      if (cr + 1 == end) {
        afterCr = true;
        break;
      }
      if (cr[1] != '\n') return false;
      p = cr + 2;
      lineEnded(p);
      lineLength = 0;
    }
    base += static_cast<std::uint64_t>(n);
  }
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

std::optional<std::string> NormaliseListFileAt(const std::string& path, ListTail* tail) {
  if (tail) {
    const std::size_t keep = tail->keep;
    *tail = ListTail{};
    tail->keep = keep;
  }
  // Open and lock; if the file was replaced while we waited for the lock,
  // the lock is on a file no longer in place, so start over on the new one.
  LockedFile source;
  for (;;) {
    source = LockedFile(path, FileLock::Wait::kYes, LockedFile::Links::kFollow);
    if (source.LockFailed()) return ErrnoText("cannot lock " + path, source.LockError());
    if (!source.Held()) return std::nullopt;  // missing, or no plain file
    if (source.IsAt(path)) break;
  }
  const std::uint64_t heldSize = source.Size();

  {
    LockedFileSource check(source);
    wall::EntryStartFinder entries(tail ? tail->keep : 1);
    if (IsNormalised(check, tail ? &entries : nullptr)) {  // nothing to rewrite
      if (tail) NoteTail(path, static_cast<std::uintmax_t>(heldSize), entries, *tail);
      return std::nullopt;
    }
  }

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
  if (tail) NoteTail(path, static_cast<std::uintmax_t>(size), entries, *tail);
  return std::nullopt;  // the lock goes with the source's descriptor
}

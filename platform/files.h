// Files as the programs use them: opened, read or written and closed within
// one operation.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool FileExists(const std::string& path);

// The path of the file called `name` in `dir` ("" is the current directory;
// otherwise `dir` ends in "/"), found without regard to case; the exact
// spelling wins. Nothing when there is no such file.
std::optional<std::string> FindFileNoCase(const std::string& dir, const std::string& name);

// Reads a whole file, allowing others to hold it open at the same time. A
// failed open is tried again after 1 ms, `attempts` times in all. Nothing
// when it never opened.
std::optional<std::string> ReadFileShared(const std::string& path, int attempts = 5000);

// Splits text into lines at LF; a CR before the LF is dropped. A last line
// without a line end counts; an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Replaces the file whole: the content goes to a temporary file beside it,
// which is then renamed over it, so a reader never sees half a file. The new
// file gets `mode`. On failure `error` says why and the old file is intact.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, mode_t mode, std::string* error);

// An exclusive advisory lock on a file, held while the object lives.
class FileLock {
 public:
  // Waits for the lock; creates the file when missing.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The directory of the running program (without a final "/").
std::string ProgramDirectory();
// The full path of the running program.
std::string ProgramPath();
std::string CurrentDirectory();
bool ChangeDirectory(const std::string& dir);

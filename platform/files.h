// Files as the programs use them: opened, read or written and closed within
// one operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool FileExists(const std::string& path);
// True for a plain file this process may run.
bool IsExecutableFile(const std::string& path);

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

// An exclusive advisory lock on a file, held while the object lives.
class FileLock {
 public:
  enum class Wait { kYes, kNo };
  // Waits for the lock (or, with Wait::kNo, gives up at once when another
  // holds it); creates the file when missing.
  explicit FileLock(const std::string& path, Wait wait = Wait::kYes);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An existing file held open under an exclusive advisory lock. The lock
// goes with the file, not its name: it holds across a rename, and ends when
// the object goes or the process dies.
class LockedFile {
 public:
  LockedFile() = default;
  // Whether a symbolic link is followed to the file it names.
  enum class Links { kRefuse, kFollow };
  // Opens the plain file (not a folder or device, nor a link unless
  // Links::kFollow) and takes its lock; with Wait::kNo gives up at once
  // when another holds it. Held() tells whether both worked.
  LockedFile(const std::string& path, FileLock::Wait wait, Links links = Links::kRefuse);
  ~LockedFile();
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Whether the lock was taken by someone else (rather than the file missing).
  bool Busy() const { return busy_; }
  // Whether the file opened but its lock could not be taken (Busy() or an
  // error of the lock itself, whose errno LockError() gives).
  bool LockFailed() const { return lockError_ != 0; }
  int LockError() const { return lockError_; }
  // The whole content, read from the start.
  std::optional<std::string> Read() const;
  // Up to `size` bytes from `offset`: the count, 0 at the end, -1 on an error.
  long ReadAt(char* buffer, std::size_t size, std::uint64_t offset) const;
  // Whether `path` still names this very file (it was not removed, or
  // replaced by another file of the same name).
  bool IsAt(const std::string& path) const;
  bool SetMode(unsigned mode) const;
  // The file's permission bits (with set-id and sticky bits), 0 when unknown.
  unsigned Mode() const;
  std::uint64_t Size() const;
  // Seconds since the epoch of the file's last change of content.
  long long ModifiedAt() const;

 private:
  int fd_ = -1;
  bool busy_ = false;
  int lockError_ = 0;
  Links links_ = Links::kRefuse;
};

// Creates the directory owner-only (mode 0700), or makes an existing one so.
bool MakePrivateDirectory(const std::string& path, std::string* error);

struct DirectoryFile {
  std::string name;
  long long modifiedAt = 0;  // seconds since the epoch
};
// The regular files of a directory (not "." or ".."), in no order.
std::vector<DirectoryFile> ListDirectoryFiles(const std::string& dir);

// Renames within one file system; on failure `error` says why.
bool RenameFile(const std::string& from, const std::string& to, std::string* error);
// Removes a file; false when it could not (a missing file included).
bool RemoveFile(const std::string& path);

// The directory of the running program (without a final "/").
std::string ProgramDirectory();
// The full path of the running program.
std::string ProgramPath();
std::string CurrentDirectory();
bool ChangeDirectory(const std::string& dir);

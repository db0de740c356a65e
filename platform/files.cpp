/*
 * Implements the file helpers directly on POSIX calls, reporting failure through empty results,
 * false or an error text. FileLock locks a file it creates when needed, while LockedFile locks an
 * existing regular file and then reads and inspects it through the same descriptor. In both, a
 * descriptor of -1 means nothing is held, and closing the descriptor releases the flock. Because
 * the lock follows the open file, LockedFile::IsAt is there to check that a path still leads to
 * it.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "clock.h"
#include "descriptor.h"

bool FileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> FindFileNoCase(const std::string& dir, const std::string& name) {
  const std::string exact = dir + name;
  // Tried first so that the exact spelling wins; the scan below takes whichever match the
  // directory yields first.
  if (FileExists(exact)) return exact;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    // A directory whose name matches is passed over and the scan goes on.
    if (::strcasecmp(e->d_name, name.c_str()) == 0 && FileExists(dir + e->d_name)) {
      found = dir + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::optional<std::string> ReadFileShared(const std::string& path, int attempts) {
  int fd = -1;
  for (int i = 0; i < attempts; ++i) {
    // Read access only: POSIX has no share modes, and asking for write
    // access would shut out read-only drop files.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    // No pause follows the last attempt: 5000 attempts sleep 4999 times.
    if (i + 1 < attempts) PlatformClock().SleepMs(1);
  }
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  for (;;) {
    const long n = ReadSome(fd, buf, sizeof buf);
    if (n <= 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Also drops a CR that ends a last line without LF: "a\r" gives "a".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // For "a\n" this sets start to 2, the text's size, so no empty line follows the final LF.
    start = last ? text.size() : end + 1;
  }
  return lines;
}

FileLock::FileLock(const std::string& path, Wait wait) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // A signal can interrupt the wait, so EINTR asks again; any other error leaves nothing held.
  while (::flock(fd_, LOCK_EX | (wait == Wait::kNo ? LOCK_NB : 0)) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

LockedFile::LockedFile(const std::string& path, FileLock::Wait wait, Links links) : links_(links) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the type check below
  // then turns away. O_NOFOLLOW makes the open fail when the last part of the path is a symbolic
  // link.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::kRefuse ? O_NOFOLLOW : 0));
  if (fd_ < 0) return;
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder or a device is no file to take
    ::close(fd_);
    fd_ = -1;
    return;
  }
  while (::flock(fd_, LOCK_EX | (wait == FileLock::Wait::kNo ? LOCK_NB : 0)) != 0) {
    if (errno == EINTR) continue;
    // Both fields are taken from errno before close, which may change it. EWOULDBLOCK means
    // another holder, so Busy() and LockFailed() are both true; another error sets only
    // LockFailed().
    busy_ = errno == EWOULDBLOCK;
    lockError_ = errno;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(other.fd_), busy_(other.busy_), lockError_(other.lockError_), links_(other.links_) {
  // The source must let go, or its destructor would close the descriptor and end the lock that has
  // just moved here.
  other.fd_ = -1;
}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    // Closing the descriptor held so far also releases its lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    busy_ = other.busy_;
    lockError_ = other.lockError_;
    links_ = other.links_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<std::string> LockedFile::Read() const {
  if (fd_ < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  std::uint64_t at = 0;
  for (;;) {
    // Reads by offset leave the descriptor's position alone, so a second Read() starts at 0 again.
    const long n = ReadAt(buf, sizeof buf, at);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  return content;
}

long LockedFile::ReadAt(char* buffer, std::size_t size, std::uint64_t offset) const {
  return fd_ < 0 ? -1 : ReadSomeAt(fd_, buffer, size, offset);
}

bool LockedFile::IsAt(const std::string& path) const {
  struct stat mine{}, named{};
  if (fd_ < 0 || ::fstat(fd_, &mine) != 0) return false;
  // With links refused, lstat looks at a link itself, so a link put at the path does not match
  // even if it leads to this file.
  if ((links_ == Links::kRefuse ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named)) != 0) return false;
  // Device and inode together identify a file, as inode numbers repeat across file systems; a link
  // count of 0 means that it has been removed.
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino && mine.st_nlink > 0;
}

bool LockedFile::SetMode(unsigned mode) const { return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0; }

unsigned LockedFile::Mode() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode & 07777);
}

std::uint64_t LockedFile::Size() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

long long LockedFile::ModifiedAt() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<long long>(st.st_mtime);
}

bool MakePrivateDirectory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) {
    struct stat st{};
    // lstat does not follow a symbolic link, so a link to a directory is refused with ENOTDIR.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Mode 0750 leaves 050 under the mask and is changed to 0700; 0700 leaves 0 and needs no
      // chmod.
      if ((st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0) return true;
    } else {
      errno = ENOTDIR;
    }
  }
  if (error) *error = "cannot make the directory " + path + ": " + std::strerror(errno);
  return false;
}

std::vector<DirectoryFile> ListDirectoryFiles(const std::string& dir) {
  std::vector<DirectoryFile> files;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return files;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  while (dirent* e = ::readdir(d)) {
    struct stat st{};
    // lstat also keeps symbolic links out of the list, even those to regular files.
    if (::lstat((prefix + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({e->d_name, static_cast<long long>(st.st_mtime)});
  }
  ::closedir(d);
  return files;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
  return false;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string ProgramPath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the count.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  // An empty ProgramPath() has no slash and falls back to the current directory.
  if (slash == std::string::npos) return CurrentDirectory();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CurrentDirectory() {
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return {};
  return buf;
}

bool ChangeDirectory(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

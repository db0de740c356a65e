/*
 * Builds the new content in a temporary file and moves it over the target with a rename. The calls
 * run in order: construct, Write as often as needed, SetMode, then Commit. The first failed step
 * is recorded and makes later calls return false at once, so a caller may check only at the end.
 * ReplaceFileAtomically runs the whole sequence and words the error from the recorded step.
 */
#include "file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The temporary file's prefix for path: "<dir>/.<name>.".
std::string TempPrefixBeside(const std::string& path) {
  const auto slash = path.rfind('/');
  return DirectoryOf(path) + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : path_(path), temp_(TempPrefixBeside(path)) {
  if (temp_.fd() < 0) {
    failed_ = Step::kCreate;
    errno_ = temp_.errorNumber();
  }
}

bool FileReplacement::Fail(Step step) {
  failed_ = step;
  // Saved before Close(), which may change errno.
  errno_ = errno;
  temp_.Close();
  return false;
}

bool FileReplacement::SetMode(unsigned mode) {
  if (!Ok()) return false;
  if (::fchmod(temp_.fd(), static_cast<mode_t>(mode)) == 0) return true;
  // Records only the cause, not a step: Ok() stays true and the caller may still write and commit.
  errno_ = errno;
  return false;
}

bool FileReplacement::Write(std::string_view data) {
  if (!Ok()) return false;
  return WriteAll(temp_.fd(), data) || Fail(Step::kWrite);
}

bool FileReplacement::Commit() {
  if (!Ok()) return false;
  // The content must be on the disk before the rename, or a crash could leave the new name on
  // incomplete data.
  if (::fsync(temp_.fd()) != 0) return Fail(Step::kSync);
  if (!temp_.Close()) return Fail(Step::kClose);
  if (::rename(temp_.path().c_str(), path_.c_str()) != 0) return Fail(Step::kRename);
  temp_.Keep();
  UniqueFd dir(::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) (void)::fsync(dir.get());
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, unsigned mode, std::string* error) {
  FileReplacement file(path);
  const char* what = "cannot create";
  if (file.Write(content)) {
    if (!file.SetMode(mode)) {
      // A failed SetMode leaves FailedStep() at kNone, so the switch below keeps this text, as it
      // keeps "cannot create" for kCreate.
      what = "cannot finish";
    } else if (file.Commit()) {
      return true;
    }
  }
  switch (file.FailedStep()) {
    case FileReplacement::Step::kWrite: what = "cannot write"; break;
    case FileReplacement::Step::kSync: what = "cannot finish"; break;
    case FileReplacement::Step::kClose: what = "cannot close"; break;
    case FileReplacement::Step::kRename: what = "cannot rename"; break;
    default: break;
  }
  if (error) {
    const std::string temp = file.TempPath().empty() ? TempPrefixBeside(path) + "XXXXXX" : file.TempPath();
    *error = std::string(what) + " " + temp + ": " + std::strerror(file.Error());
  }
  return false;
}

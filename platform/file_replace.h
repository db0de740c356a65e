// Replacing a file whole: the new content goes to a temporary file beside it
// ("<dir>/.<name>.XXXXXX", so the rename never crosses file systems), which
// is flushed to the disk and renamed over the file, and the directory is
// flushed after it. A reader finds the old file or the new one, never half
// of either; on any failure the old file is left as it was.
#pragma once

#include <string>
#include <string_view>

#include "temp_file.h"

class FileReplacement {
 public:
  // Where a replacement failed, for the caller's own message.
  enum class Step { kNone, kCreate, kWrite, kSync, kClose, kRename };

  // Creates the temporary file (owner-only until SetMode).
  explicit FileReplacement(const std::string& path);
  // A replacement not committed removes its temporary file.
  ~FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False once a step failed; FailedStep() and Error() tell which and why.
  bool Ok() const { return failed_ == Step::kNone; }
  Step FailedStep() const { return failed_; }
  int Error() const { return errno_; }  // the errno of the failed step (or SetMode)
  const std::string& TempPath() const { return temp_.path(); }

  // The permission bits of the new file. False (Error() set) when they
  // could not be set; the replacement itself goes on, for the caller to
  // decide.
  bool SetMode(unsigned mode);
  // Appends all of data.
  bool Write(std::string_view data);
  // Flushes the content to the disk, closes the file and renames it over
  // the path, then flushes the directory (a directory that cannot be
  // flushed does not undo the replacement).
  bool Commit();

 private:
  bool Fail(Step step);

  std::string path_;
  TempFile temp_;
  Step failed_ = Step::kNone;
  int errno_ = 0;
};

// Replaces the file with `content` and the permission bits `mode` in one go.
// On failure `error` says why ("cannot create|write|finish|close|rename
// <temporary>: <cause>") and the old file is intact.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, unsigned mode, std::string* error);

// A temporary file of one's own: prefix + six unique characters, owner-only,
// removed when the object goes, unless it was kept (renamed into place).
#pragma once

#include <string>

class TempFile {
 public:
  // With kRemove, the file is also removed when the program is ended by one
  // of the signals RemoveTempFileOnSignals takes (one such file at a time).
  enum class OnSignal { kLeave, kRemove };

  // Creates the file, readable and writable by the owner only, its
  // descriptor close-on-exec. Check fd() >= 0; error() tells why it failed,
  // errorNumber() gives the errno.
  explicit TempFile(const std::string& prefix, OnSignal onSignal = OnSignal::kLeave);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  int errorNumber() const { return errno_; }
  // Closes the descriptor; the file stays until the object goes. False
  // (errno set) when the close reported an error.
  bool Close();
  // The file is no longer removed: it was renamed into place.
  void Keep();

 private:
  void Forget();

  std::string path_;
  std::string error_;
  int errno_ = 0;
  int fd_ = -1;
  bool onSignal_ = false;
  bool kept_ = false;
};

// Removes the temporary file made with OnSignal::kRemove on SIGTERM, SIGINT,
// SIGHUP and SIGPIPE (a web visitor who leaves early), then ends the program
// by that signal.
void RemoveTempFileOnSignals();

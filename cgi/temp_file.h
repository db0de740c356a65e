// The list download of one request: a file of its own beside the program,
// so that requests running at the same time never share or delete each
// other's download. It is removed when the request ends, also when the web
// server ends the program with a signal.
#pragma once

#include <string>

namespace cgi {

class TempFile {
 public:
  // Creates prefix + six unique characters, readable and writable by the
  // owner only. Check fd() >= 0; error() tells why it failed.
  explicit TempFile(const std::string& prefix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // Closes the descriptor; the file stays until the object goes.
  void Close();

 private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
};

// Removes the current temporary file on SIGTERM, SIGINT, SIGHUP and SIGPIPE
// (a visitor who leaves early), then ends the program by that signal.
void InstallTempFileCleanup();

}  // namespace cgi

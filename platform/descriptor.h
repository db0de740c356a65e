// Descriptors as the layers above hold them: owned and closed once, read and
// written whole, a pipe, a log opened for appending.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A descriptor owned: closed when the object goes (-1 holds none).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the one held (if any) and holds `fd`.
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Writes all of data, going on after interruptions and short writes. False
// (errno set) when not all of it could be written.
bool WriteAll(int fd, std::string_view data);
// One read of up to `size` bytes, tried again when interrupted: the count,
// 0 at the end, or -1 with errno set.
long ReadSome(int fd, char* buffer, std::size_t size);
// Reads from `offset` without moving the descriptor's position, as ReadSome.
long ReadSomeAt(int fd, char* buffer, std::size_t size, unsigned long long offset);

// A pipe, both ends close-on-exec; false (errno set) when none could be made.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd);
// Opens a file for appending, creating it owner-only (0600) when missing;
// close-on-exec. Holds none when it cannot be opened.
UniqueFd OpenForAppend(const std::string& path);

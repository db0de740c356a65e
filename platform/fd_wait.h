// Waiting on descriptors: the one place the programs block until a socket,
// a tty, a pipe or a wake-up descriptor is ready. Everything that waits on
// a descriptor (the transports' workers, the clock's waits, timed reads, a
// database connection's socket) comes here.
#pragma once

#include <cstddef>

// What a watch asks for and what it found.
enum FdReady : unsigned {
  kFdReadable = 1,  // input waiting, or the end of input
  kFdWritable = 2,  // room to write
  kFdGone = 4,      // hung up, in error, or not a descriptor (always reported)
};

struct FdWatch {
  int fd = -1;          // -1: skipped
  unsigned want = 0;    // kFdReadable and/or kFdWritable; 0 still reports kFdGone
  unsigned ready = 0;   // filled in by FdWait
  bool Any(unsigned what) const { return (ready & what) != 0; }
};

// Waits until one of the watches is ready, or timeoutMs passes (-1: no
// limit). A signal does not cut the wait short: it goes on for the time
// left. The count of ready watches, 0 on a time-out, -1 when the wait
// failed. With no descriptor to watch it just sleeps the time-out.
int FdWait(FdWatch* watches, std::size_t count, int timeoutMs);

// Which of the two descriptors became readable.
enum class FdWaitResult { kReadable, kWoken, kTimedOut, kFailed };

// Waits until `fd` or `wakeFd` (-1 for none) is readable, or timeoutMs passes
// (-1: no limit).
FdWaitResult FdWaitReadable(int fd, int wakeFd, int timeoutMs);

// A descriptor that a thread can make readable to wake a waiter. Waking a
// woken one and clearing a clear one do nothing.
class WakeFd {
 public:
  WakeFd();
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // -1 when the system gave no descriptor.
  int fd() const { return fd_; }
  void Wake();
  // Makes it unreadable again.
  void Clear();

 private:
  int fd_ = -1;
};

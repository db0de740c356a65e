/*
 * Bytes gather at the front of one fixed array; Push writes what the line accepts and slides the
 * rest down, and the waiting methods repeat it until there is room or nothing is left. A raised
 * hang-up flag ends their loops. The hook and its two flags are shared by all buffers in the
 * process.
 */
#include "platform/fossil_transmit.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/fd_wait.h"

namespace {

void (*sendWaitHook)() = nullptr;
bool inHook = false;
bool hookEnded = false;  // the hook ended the door from inside a wait

bool WaitAllowed() { return !inHook && !hookEnded; }

void RunHook() {
  if (!sendWaitHook || inHook) return;
  inHook = true;
  try {
    sendWaitHook();
  } catch (...) {
    inHook = false;
    // Set before the rethrow, so sends made while the stack unwinds no longer wait; it holds until
    // a hook is set again.
    hookEnded = true;
    throw;
  }
  inHook = false;
}

}  // namespace

void SetFossilSendWaitHook(void (*hook)()) {
  sendWaitHook = hook;
  hookEnded = false;
}

void FossilTransmit::Reset(int fd, WriteFn write, bool* hungUp) {
  fd_ = fd;
  write_ = write;
  hungUp_ = hungUp;
  size_ = 0;
}

void FossilTransmit::Push() {
  size_t done = 0;
  while (done < size_ && LineUp()) {
    int error = 0;
    const long n = write_(fd_, bytes_ + done, size_ - done, error);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && error == EINTR) continue;
    // A full line is no failure: the unsent tail stays for a later Push. A write of 0 bytes falls
    // through and counts as a hang-up.
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;
    *hungUp_ = true;  // EIO, EPIPE and the like: the line is gone
  }
  if (!LineUp()) {
    size_ = 0;  // nobody will take it
    return;
  }
  // The ranges may overlap, hence memmove: with 10 bytes held and 4 written, bytes 4 to 9 move to
  // 0 and size_ becomes 6.
  std::memmove(bytes_, bytes_ + done, size_ - done);
  size_ -= done;
}

bool FossilTransmit::WaitWritable(int ms) {
  FdWatch watch{fd_, kFdWritable};
  if (FdWait(&watch, 1, ms) > 0 && watch.Any(kFdGone)) *hungUp_ = true;
  // A time-out also returns true, so callers must check for room themselves.
  return LineUp();
}

void FossilTransmit::PutWaiting(uint8_t c) {
  if (!LineUp()) return;
  if (size_ == kCapacity) Push();
  auto stepStart = std::chrono::steady_clock::now();
  while (size_ == kCapacity) {
    if (!WaitAllowed()) return;  // dropped: the door is ending
    if (!WaitWritable(kFossilSendWaitStepMs)) return;
    Push();
    if (size_ < kCapacity) break;
    // Elapsed time decides, since a wait can end early without the line taking a byte.
    if (std::chrono::steady_clock::now() - stepStart >= std::chrono::milliseconds(kFossilSendWaitStepMs)) {
      RunHook();
      stepStart = std::chrono::steady_clock::now();
      if (!LineUp()) return;
    }
  }
  bytes_[size_++] = c;
}

void FossilTransmit::Append(const uint8_t* data, size_t size) {
  while (size > 0 && LineUp()) {
    const size_t room = kCapacity - size_;
    if (room == 0) {
      PutWaiting(*data++);  // a full buffer: written, or waited for, as for a single character
      --size;
      continue;
    }
    const size_t n = room < size ? room : size;
    std::memcpy(bytes_ + size_, data, n);
    size_ += n;
    data += n;
    size -= n;
  }
}

bool FossilTransmit::Drain(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Push();
  while (size_ > 0 && LineUp()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waiting only for the time left keeps repeated partial writes from extending the limit.
    if (!WaitWritable(static_cast<int>(left.count()))) break;
    Push();
  }
  return size_ == 0;
}

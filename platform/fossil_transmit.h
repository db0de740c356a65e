// The stand-in FOSSIL drivers' transmit buffer. A real driver queues what
// the kit sends and transmits it in the background; here characters gather
// in this buffer and go to the line in large writes: when the buffer is
// full, and whenever the kit makes any other driver call (a status poll
// before each read, a flush, a hang-up), which stands for the background.
//
// No wait is without a time-out. While the line takes nothing (a caller who
// stopped reading), a character waiting for room runs the send-wait hook
// every kFossilSendWaitStepMs, so that the kit's time and inactivity limits
// still end the door; a character sent from inside the hook, or after the
// hook ended the door, does not wait and is dropped when there is no room.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kFossilSendWaitStepMs = 100;
void SetFossilSendWaitHook(void (*hook)());

class FossilTransmit {
 public:
  // One write without waiting: the count, or -1 with `error` set.
  using WriteFn = long (*)(int fd, const uint8_t* data, size_t size, int& error);
  static constexpr size_t kCapacity = 4096;

  // A new line: empty buffer. `hungUp` is the driver's flag, which a failed
  // write or a hang-up seen while waiting raises.
  void Reset(int fd, WriteFn write, bool* hungUp);
  // Takes one character, waiting (stepwise, see above) while the buffer is
  // full and the line takes nothing.
  void Put(uint8_t c) {
    if (size_ < kCapacity && LineUp()) {
      bytes_[size_++] = c;  // the usual case: room in the buffer
      return;
    }
    PutWaiting(c);
  }
  // Put of each character in turn, copied in blocks while there is room.
  void Append(const uint8_t* data, size_t size);
  // Writes what the line takes now, without waiting.
  void Push();
  // Writes everything, waiting up to timeoutMs; true when nothing is left.
  bool Drain(int timeoutMs);
  void Purge() { size_ = 0; }
  size_t Pending() const { return size_; }

 private:
  bool LineUp() const { return fd_ >= 0 && hungUp_ && !*hungUp_; }
  // Put with the buffer full: writes, and waits for room while the line takes nothing.
  void PutWaiting(uint8_t c);
  // Waits up to ms for room on the line; false on a hang-up.
  bool WaitWritable(int ms);

  int fd_ = -1;
  WriteFn write_ = nullptr;
  bool* hungUp_ = nullptr;
  uint8_t bytes_[kCapacity];
  size_t size_ = 0;
};

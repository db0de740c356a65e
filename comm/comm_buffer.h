// A byte queue in one flat storage area. The held bytes always lie together
// from Head; they are moved back to the front only when new bytes would not
// fit behind them. Scratch is the port worker's transfer area of the same
// size: it receives into it before queuing and gathers into it before sending.
//
// Not thread-safe by itself: each queue has its port's lock beside it.
#pragma once

#include <cstdint>
#include <memory>

class CommBuffer {
 public:
  static constexpr int32_t kPortCapacity = 32768;

  // Sets the capacity, empties the queue and obtains both areas, zeroed.
  // False when an area could not be obtained; the queue then holds nothing
  // and takes nothing.
  bool Init(int32_t capacity);
  // Releases both areas.
  void Done();

  int32_t Capacity() const { return capacity_; }
  int32_t Count() const { return last_ + 1; }
  int32_t Free() const { return capacity_ - Count(); }
  int32_t Head() const { return head_; }
  bool Ready() const { return data_ && scratch_; }

  // Appends min(n, Free) bytes; returns how many. A negative n gives 0.
  int32_t Put(int32_t n, const uint8_t* source);
  // Put of one byte, for the door's one-byte sends; false when full.
  bool PutByte(uint8_t b) {
    if (!data_ || Count() >= capacity_) return false;
    if (head_ + Count() >= capacity_) Compact();
    data_[static_cast<size_t>(head_ + Count())] = b;
    ++last_;
    return true;
  }
  // Copies min(n, Count) bytes from the front; with remove they leave the
  // queue, otherwise this only peeks. A negative n gives 0.
  int32_t Get(bool remove, int32_t n, uint8_t* dest);
  // Drops the first min(n, Count) bytes without copying them.
  int32_t Remove(int32_t n);
  // Empties the queue; Head stays where it is.
  void Clear() { last_ = -1; }

  uint8_t* Scratch() { return scratch_.get(); }

 private:
  void Compact();
  std::unique_ptr<uint8_t[]> data_;
  std::unique_ptr<uint8_t[]> scratch_;
  int32_t capacity_ = 0;
  int32_t head_ = 0;
  int32_t last_ = -1;
};

/*
 * Keeps queued bytes in one contiguous run starting at head_, with last_ one less than their
 * number. Put appends behind the run, Get copies from its front and leaves the dropping to Remove,
 * and Compact slides the run to the front when the room behind it is too short.
 */
#include "comm_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CommBuffer::Init(int32_t capacity) {
  capacity_ = std::max<int32_t>(capacity, 0);
  head_ = 0;
  last_ = -1;
  data_.reset(new (std::nothrow) uint8_t[capacity_]());
  scratch_.reset(new (std::nothrow) uint8_t[capacity_]());
  if (!Ready()) {
    Done();
    return false;
  }
  return true;
}

void CommBuffer::Done() {
  data_.reset();
  scratch_.reset();
  capacity_ = 0;
  head_ = 0;
  last_ = -1;
}

int32_t CommBuffer::Put(int32_t n, const uint8_t* source) {
  if (n <= 0 || !data_) return 0;
  const int32_t m = std::min(n, Free());
  const int32_t count = Count();
  // With capacity 10, head 5 and 3 bytes held, putting 4 would end at 12, so the 3 move to the
  // front first.
  if (head_ > 0 && head_ + count + m > capacity_) Compact();
  if (m > 0) std::memcpy(data_.get() + head_ + count, source, static_cast<size_t>(m));
  last_ += m;
  return m;
}

int32_t CommBuffer::Get(bool remove, int32_t n, uint8_t* dest) {
  if (n <= 0 || !data_) return 0;
  const int32_t m = std::min(n, Count());
  if (m > 0) std::memcpy(dest, data_.get() + head_, static_cast<size_t>(m));
  if (remove) Remove(m);
  return m;
}

int32_t CommBuffer::Remove(int32_t n) {
  if (n <= 0) return 0;
  const int32_t m = std::min(n, Count());
  if (m == Count()) {
    last_ = -1;
    head_ = 0;
  } else {
    head_ += m;
    last_ -= m;
  }
  return m;
}

void CommBuffer::Compact() {
  // The old and new places may overlap, which memcpy does not allow.
  std::memmove(data_.get(), data_.get() + head_, static_cast<size_t>(Count()));
  head_ = 0;
}

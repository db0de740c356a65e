// The caller's keys out of the bytes that arrive on the line: bytes go in as
// they come, finished keys come out, and a sequence still half read when
// the escape delay has passed since its last byte is ended (a lone ESC is
// the ESC key). The one decoder behind it is the local keyboard's, so both
// sides of a door know the same keys.
#pragma once

#include <cstdint>
#include <deque>

#include "key_decoder.h"

class KeyStream {
 public:
  static constexpr int EscapeDelayMs = 240;

  explicit KeyStream(KeyDecoder::Source source = KeyDecoder::Source::Caller) : decoder_(source) {}

  void Feed(uint8_t byte, uint64_t nowMs);
  // Ends a half-read sequence whose delay has passed.
  void Expire(uint64_t nowMs);
  bool HasKey() const { return !keys_.empty(); }
  // The next key byte (an extended key is 0 and then its scan code); 0 when none.
  uint8_t Take();
  // Milliseconds until a half-read sequence is ended; -1 when none is.
  int MsToExpiry(uint64_t nowMs) const;
  void Reset();

 private:
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  uint64_t since_ = 0;
};

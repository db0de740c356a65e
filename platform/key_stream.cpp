/*
 * Queues decoded keys and times half-read sequences by the clock value callers pass in; a lone ESC
 * comes out only through Expire.
 */
#include "key_stream.h"

void KeyStream::Feed(uint8_t byte, uint64_t nowMs) {
  decoder_.Feed(byte, keys_);
  // Each byte of a sequence gives the next one the whole delay again.
  if (decoder_.Pending()) since_ = nowMs;
}

void KeyStream::Expire(uint64_t nowMs) {
  if (decoder_.Pending() && nowMs - since_ >= EscapeDelayMs) decoder_.Timeout(keys_);
}

uint8_t KeyStream::Take() {
  if (keys_.empty()) return 0;
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

int KeyStream::MsToExpiry(uint64_t nowMs) const {
  if (!decoder_.Pending()) return -1;
  const uint64_t waited = nowMs - since_;
  // After 100 of the 240 ms, 140 are left.
  return waited >= EscapeDelayMs ? 0 : static_cast<int>(EscapeDelayMs - waited);
}

void KeyStream::Reset() {
  // Drops a half-read sequence but keeps the source.
  decoder_ = KeyDecoder(decoder_.source());
  keys_.clear();
}

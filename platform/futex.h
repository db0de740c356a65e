// Sleeping on a 32-bit word until another thread changes it and says so:
// the cheapest wait there is for a flag that only threads of this process
// share (no descriptor, and a wake that finds no sleeper costs nothing more
// than the caller's own check).
#pragma once

#include <atomic>
#include <cstdint>

// Sleeps while `word` holds `expected`, at most timeoutNs nanoseconds (negative: no
// limit). It may return early (a wake for another reason, a signal): the
// caller looks at the word again.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeoutNs);
// Wakes every thread sleeping on `word`.
void FutexWakeAll(std::atomic<uint32_t>& word);

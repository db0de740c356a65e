// What the transport tests do on the far end of a descriptor (the caller's
// socket, the modem side of a pty, the BBS's pipe): read with a deadline,
// write, and wait for the workers to bring something about.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "fd_wait.h"

namespace commtest {

using Bytes = std::vector<uint8_t>;
inline constexpr int kWaitMs = 10000;  // generous: CI machines may be loaded

// Reads exactly n bytes (or what came before the wait ran out).
inline Bytes ReadN(int fd, size_t n, int timeoutMs = kWaitMs) {
  Bytes out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    FdWatch watch{fd, kFdReadable};
    if (FdWait(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[4096];
    ssize_t got = read(fd, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

inline bool Readable(int fd, int ms) {
  FdWatch watch{fd, kFdReadable};
  return FdWait(&watch, 1, ms) > 0;
}

inline bool NothingMore(int fd, int ms = 100) { return !Readable(fd, ms); }

inline void Write(int fd, const Bytes& b) {
  ASSERT_EQ(write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
}

// Waits for a condition that the workers bring about.
template <typename F>
bool Eventually(F f, int timeoutMs = kWaitMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace commtest

#include "telnet_greet.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "fd_wait.h"
#include "socket.h"

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kEcho = 1, kSga = 3;

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The greeting is a few bytes: a caller who takes none of them within the
// greeting's time is the door's to notice.
void SendAll(int socket, const std::vector<uint8_t>& bytes) {
  int error = 0;
  SocketSendAll(socket, bytes.data(), bytes.size(), 2000, error);
}

}  // namespace

void TelnetGreet(int socket) {
  SendAll(socket, {kIac, kWill, kEcho, kIac, kWill, kSga});
  std::set<std::pair<uint8_t, uint8_t>> seen;  // each request is answered once
  std::vector<uint8_t> pending;
  const auto until = Clock::now() + std::chrono::seconds(2);
  auto answered = [&] { return seen.count({kDo, kEcho}) && seen.count({kDo, kSga}); };
  for (;;) {
    // Once both offers are answered, a short quiet spell ends the greeting.
    const int wait = std::min(answered() ? 150 : 500, MillisLeft(until));
    const FdWaitResult ready = FdWaitReadable(socket, -1, wait);
    if (ready == FdWaitResult::kFailed) return;
    if (ready == FdWaitResult::kTimedOut) {
      if (answered() || MillisLeft(until) == 0) return;
      continue;
    }
    // Only telnet commands are taken off the line: the first key the caller
    // typed, and all after it, stay for the door to read.
    uint8_t buf[512];
    int error = 0;
    const long got = SocketPeek(socket, buf, sizeof buf, error);
    if (got <= 0) return;  // the caller hung up: the door will notice
    std::vector<uint8_t> seenNow(pending);
    seenNow.insert(seenNow.end(), buf, buf + got);
    std::vector<uint8_t> reply;
    size_t i = 0;
    bool keyAhead = false;
    while (i < seenNow.size()) {
      if (seenNow[i] != kIac) {
        keyAhead = true;
        break;
      }
      if (i + 1 >= seenNow.size()) break;
      const uint8_t verb = seenNow[i + 1];
      if (verb == kIac) {  // a 255 data byte
        keyAhead = true;
        break;
      }
      if (verb == kDo || verb == kDont || verb == kWill || verb == kWont) {
        if (i + 2 >= seenNow.size()) break;
        const uint8_t option = seenNow[i + 2];
        if (seen.insert({verb, option}).second) {
          if (verb == kDo && option != kEcho && option != kSga) reply.insert(reply.end(), {kIac, kWont, option});
          if (verb == kWill) reply.insert(reply.end(), {kIac, kDont, option});
        }
        i += 3;
      } else if (verb == kSb) {
        size_t end = i + 2;
        while (end + 1 < seenNow.size() && !(seenNow[end] == kIac && seenNow[end + 1] == kSe)) ++end;
        if (end + 1 >= seenNow.size()) break;
        i = end + 2;
      } else {
        i += 2;
      }
    }
    // Everything before a key is telnet: complete commands are done with,
    // a command cut short waits in `pending` for the rest.
    const size_t take = !keyAhead ? static_cast<size_t>(got) : i > pending.size() ? i - pending.size() : 0;
    if (take > 0 && SocketReceive(socket, buf, take, error) <= 0) return;
    if (keyAhead) {
      pending.clear();
    } else {
      pending.assign(seenNow.begin() + static_cast<long>(i), seenNow.end());
    }
    if (!reply.empty()) SendAll(socket, reply);
    if (keyAhead) return;
    if (MillisLeft(until) == 0) return;
  }
}


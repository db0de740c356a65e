// Remote output throughput of the kit's DoorWrite over the telnet transport,
// in process: a long text with pipe colour codes written by DoorWrite to a
// TelnetPort on a loopback TCP pair, with the console model kept as well (no
// terminal, so nothing is mirrored). Beside it, the same bytes written to the
// socket directly: the floor.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "comm_routines.h"
#include "kit_state.h"
#include "doorkit.h"
#include "platform/console.h"
#include "loopback_line.h"
#include "socket.h"
#include "telnet_port.h"

namespace {

using Line = LoopbackLine;

// Reads everything the caller receives until told to stop; counts it.
class Drain {
 public:
  explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~Drain() {
    done_ = true;
    thread_.join();
  }
  size_t Seen() const { return seen_; }

 private:
  void Run() {
    uint8_t buf[65536];
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) break;
      seen_ += static_cast<size_t>(got);
    }
  }
  int fd_;
  std::atomic<bool> done_{false};
  std::atomic<size_t> seen_{0};
  std::thread thread_;
};

// One screen line of a wall, as the list display writes it.
const std::string kRow = "|07The quick brown fox jumps over the lazy dog, twice.[|15Someone|07] - |09Some BBS";

void WaitUntilSeen(const Drain& drain, size_t bytes) {
  while (drain.Seen() < bytes) std::this_thread::yield();
}

void BM_DoorWriteOverTelnet(benchmark::State& state) {
  // One line and one port for the whole run, as a door has: a port is never
  // destroyed, and a second one would share descriptor numbers with it.
  static Line line;
  static TelnetPort* port = [] {
    auto* p = new TelnetPort();
    p->SetWorkerEntries(ReaderEntry, WriterEntry);
    CommUsePort(p, 2, true);  // gathering, as CommCreate sets the door up
    p->OpenHandle(line.door);
    Session = DoorSession{};
    Session.LocalMode = false;
    return p;
  }();
  static Drain drain(line.caller);
  WaitUntilSeen(drain, 6);  // the announcements
  size_t before = drain.Seen();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) DoorWriteLn(kRow);
    CommFlush();
    port->FlushOutput(60000);
  }
  // FlushOutput returns once the queue is on its way; let the last of it arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state.SetBytesProcessed(static_cast<int64_t>(drain.Seen() - before));
}
BENCHMARK(BM_DoorWriteOverTelnet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketWriteFloor(benchmark::State& state) {
  Line line;
  Drain drain(line.caller);
  std::string text;
  while (text.size() < 1 << 20) text += "\x1b[0;37mThe quick brown fox jumps over the lazy dog, twice.[\x1b[1;37mSomeone\x1b[0;37m] - \x1b[1;34mSome BBS\r\n";
  size_t sent = 0;
  for (auto _ : state) {
    size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(line.door, text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    sent += off;
  }
  WaitUntilSeen(drain, sent);
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_SocketWriteFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

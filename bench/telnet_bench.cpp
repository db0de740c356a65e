// Benchmarks of the telnet transport over loopback TCP: remote output
// throughput the way the door writes (one CommSendChar per character),
// key-to-echo latency, and how soon a hang-up is noticed.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_line.h"
#include "socket.h"
#include "telnet_port.h"

namespace {

using Clock = std::chrono::steady_clock;

using Line = LoopbackLine;

void ReadExactly(int fd, size_t n) {
  uint8_t buf[65536];
  while (n > 0) {
    ssize_t got = read(fd, buf, std::min(n, sizeof buf));
    if (got <= 0) return;
    n -= static_cast<size_t>(got);
  }
}

void BM_TelnetOutputThroughput(benchmark::State& state) {
  Line line;
  TelnetPort port;
  port.OpenHandle(line.door);
  ReadExactly(line.caller, 6);  // the announcements
  // A long screen of text with colour sequences, as the door writes it.
  std::string text;
  while (text.size() < 1 << 20) text += "\x1b[1;33mThe quick brown fox jumps over the lazy dog. \x1b[0m\r\n";
  std::atomic<size_t> expect{0};
  std::atomic<bool> done{false};
  std::thread drain([&] {
    uint8_t buf[65536];
    size_t seen = 0;
    while (!done || seen < expect) {
      pollfd p{line.caller, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t got = read(line.caller, buf, sizeof buf);
      if (got <= 0) break;
      seen += static_cast<size_t>(got);
    }
  });
  for (auto _ : state) {
    for (char c : text) port.SendChar(static_cast<uint8_t>(c));
    port.FlushOutput(60000);
    expect += text.size();
  }
  done = true;
  drain.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TelnetOutputThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The door side of an echo: block on the input wait descriptor, take the
// key, send it back, as the kit's key wait and output engine do.
void EchoDoor(TelnetPort& port, std::atomic<bool>& stop) {
  const int wake = port.InputWaitFd();
  while (!stop) {
    if (!port.CharReady()) {
      pollfd p{wake, POLLIN, 0};
      poll(&p, 1, 100);
      if (!port.Carrier()) return;
      continue;
    }
    port.SendChar(port.ReadChar());
  }
}

void BM_TelnetKeyToEcho(benchmark::State& state) {
  Line line;
  TelnetPort port;
  port.OpenHandle(line.door);
  ReadExactly(line.caller, 6);
  std::atomic<bool> stop{false};
  std::thread door([&] { EchoDoor(port, stop); });
  std::vector<double> micros;
  micros.reserve(100000);
  uint8_t key = 'a';
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (write(line.caller, &key, 1) != 1) break;
    uint8_t back = 0;
    if (read(line.caller, &back, 1) != 1) break;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    state.SetIterationTime(us / 1e6);
    micros.push_back(us);
    key = static_cast<uint8_t>(key == 'z' ? 'a' : key + 1);
  }
  stop = true;
  shutdown(line.caller, SHUT_RDWR);
  door.join();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
  }
}
BENCHMARK(BM_TelnetKeyToEcho)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

// The floor for the figure above: the same ping-pong with a bare thread
// that reads and writes the socket itself.
void BM_LoopbackEchoFloor(benchmark::State& state) {
  Line line;
  std::thread echo([&] {
    uint8_t b;
    while (read(line.door, &b, 1) == 1) {
      if (write(line.door, &b, 1) != 1) break;
    }
  });
  std::vector<double> micros;
  uint8_t key = 'a';
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (write(line.caller, &key, 1) != 1) break;
    if (read(line.caller, &key, 1) != 1) break;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    state.SetIterationTime(us / 1e6);
    micros.push_back(us);
  }
  shutdown(line.caller, SHUT_RDWR);
  echo.join();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}
BENCHMARK(BM_LoopbackEchoFloor)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_TelnetHangUpNoticed(benchmark::State& state) {
  std::vector<double> millis;
  for (auto _ : state) {
    state.PauseTiming();
    auto* line = new Line;
    TelnetPort port;
    port.OpenHandle(line->door);
    ReadExactly(line->caller, 6);
    const int wake = port.InputWaitFd();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    close(line->caller);
    line->caller = -1;
    // The door is blocked in its key wait; the hang-up has to wake it.
    pollfd p{wake, POLLIN, 0};
    poll(&p, 1, 5000);
    const bool gone = !port.Carrier();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    state.SetIterationTime(ms / 1e3);
    millis.push_back(gone ? ms : 1e9);
    state.PauseTiming();
    port.StopWorkers();
    delete line;
    state.ResumeTiming();
  }
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) state.counters["max_ms"] = millis.back();
}
BENCHMARK(BM_TelnetHangUpNoticed)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();

// A CommPort for tests: records every byte sent, hands out bytes the test
// feeds, and has a carrier the test sets. Put behind the Comm* routines with
// Install() (or CommUsePort).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "comm_port.h"
#include "comm_routines.h"

class CapturingPort : public CommPort {
 public:
  CapturingPort() {
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  }
  ~CapturingPort() override {
    if (ActivePort == this) CommUsePort(nullptr, 0);
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  CapturingPort(const CapturingPort&) = delete;
  CapturingPort& operator=(const CapturingPort&) = delete;
  // With `gather`, the Comm routines gather sends as they do for a real port.
  void Install(int32_t kind = 2, bool gather = false) { CommUsePort(this, kind, gather); }

  void Feed(std::string_view bytes) {
    for (char c : bytes) input.push_back(static_cast<uint8_t>(c));
  }
  // What was sent, and forgets it.
  std::string TakeSent() {
    std::string s = std::move(sent);
    sent.clear();
    return s;
  }

  std::string sent;
  // Each SendBuf and SendChar call's bytes, in order.
  std::vector<std::string> sends;
  std::deque<uint8_t> input;
  bool carrier = true;
  bool openResult = true;
  bool closed = false;
  int32_t openedHandle = -1;
  int openCalls = 0;
  uint8_t openedPort = 0;
  int32_t openedBaud = 0;
  std::string dtrLog;  // "0" / "1" per SetDtr call

  void OpenHandle(int32_t handle) override { openedHandle = handle; }
  bool Open(uint8_t port, int32_t baud, uint8_t, char, uint8_t) override {
    ++openCalls;
    openedPort = port;
    openedBaud = baud;
    return openResult;
  }
  bool OpenPort(uint8_t port) override { return Open(port, 0, 8, 'N', 1); }
  void GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) override {
    lineStatus = 0;
    modemStatus = carrier ? 0x80 : 0;
  }
  void SetLine(int32_t, char, uint8_t, uint8_t) override {}
  int32_t GetBaud() override { return openedBaud; }
  void GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inFree = outFree = 8192;
    inUsed = static_cast<int32_t>(input.size());
    outUsed = 0;
  }
  void SetDtr(bool state) override { dtrLog += state ? '1' : '0'; }
  bool CharReady() override { return !input.empty(); }
  bool Carrier() override { return carrier; }
  bool CanSend(int32_t) override { return true; }
  uint8_t ReadChar() override {
    if (input.empty()) return 0;
    const uint8_t c = input.front();
    input.pop_front();
    return c;
  }
  bool SendChar(uint8_t ch) override {
    sent += static_cast<char>(ch);
    sends.emplace_back(1, static_cast<char>(ch));
    return true;
  }
  int32_t GetHandle() override { return openedHandle; }
  void Close() override { closed = true; }
  void SendBuf(const uint8_t* data, int32_t len, int32_t& written) override {
    sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    sends.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    written = len;
  }
  void ReadBuf(uint8_t* data, int32_t len, int32_t& read) override {
    read = 0;
    while (read < len && !input.empty()) data[read++] = ReadChar();
  }
  void PurgeOut() override {}
  void PurgeIn() override { input.clear(); }
  void Suspend(bool) override {}
  void Resume(bool) override {}
  void SetFlowControl(bool, bool, bool) override {}
  void SetWorkerEntries(CommThreadEntry, CommThreadEntry) override {}
  // Like a real transport's wake-up descriptor, so the kit waits in whole
  // steps; under a FakeClock nothing polls it.
  int InputWaitFd() override { return wake_[0]; }

 private:
  int wake_[2] = {-1, -1};
};

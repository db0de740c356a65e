// Placeholder until the real transport lands: a port that never connects.
#pragma once

#include "comm_port.h"

class SerialPort : public CommPort {
 public:
  void OpenHandle(int32_t) override { Failed = true; }
  bool Open(uint8_t, int32_t, uint8_t, char, uint8_t) override { return false; }
  bool OpenPort(uint8_t) override { return false; }
  void GetStatus(uint8_t& l, uint8_t& m) override { l = 0; m = 0; }
  void SetLine(int32_t, char, uint8_t, uint8_t) override {}
  int32_t GetBaud() override { return 0; }
  void GetBufferInfo(int32_t& a, int32_t& b, int32_t& c, int32_t& d) override { a = b = c = d = 0; }
  void SetDtr(bool) override {}
  bool CharReady() override { return false; }
  bool Carrier() override { return false; }
  bool CanSend(int32_t) override { return false; }
  uint8_t ReadChar() override { return 0; }
  bool SendChar(uint8_t) override { return false; }
  int32_t GetHandle() override { return -1; }
  void Close() override {}
  void SendBuf(const uint8_t*, int32_t, int32_t& w) override { w = 0; }
  void ReadBuf(uint8_t*, int32_t, int32_t& r) override { r = 0; }
  void PurgeOut() override {}
  void PurgeIn() override {}
  void Suspend(bool) override {}
  void Resume(bool) override {}
  void SetFlowControl(bool, bool, bool) override {}
  void SetWorkerEntries(CommThreadEntry, CommThreadEntry) override {}
};

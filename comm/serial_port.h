// CommPort kind 1: a serial device, by COM port number (DOOR.SYS, DORINFO,
// VIVID drop files) or as a tty descriptor that the BBS left open
// (door32.sys comm type 1).
//
// One worker serves both directions. It waits on its two request events,
// the stop event and the device together, so input is taken in as it
// arrives and nothing spins while none does. Reads and writes are
// non-blocking and complete within their call: no transfer is ever left
// pending on a buffer that a later pass reuses.
//
// Carrier is the carrier-detect line. A device without modem lines (a
// pseudo-terminal) has carrier until the worker sees the line hang up;
// dropping DTR on it ends the connection.
#pragma once

#include <atomic>
#include <string>

#include "queued_port.h"

class SerialPort : public QueuedPort {
 public:
  // Largest read of one worker pass.
  static constexpr int32_t kReadMax = 4096;
  // With modem lines the worker looks at carrier detect this often, so that
  // a door blocked on InputWaitFd hears of a lost carrier.
  static constexpr int32_t kCarrierCheckMs = 500;

  SerialPort() = default;
  ~SerialPort() override;

  void OpenHandle(int32_t handle) override;
  bool Open(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) override;
  bool OpenPort(uint8_t port) override;
  void GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) override;
  void SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) override;
  int32_t GetBaud() override;
  void GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override;
  void SetDtr(bool state) override;
  bool CharReady() override;
  bool Carrier() override;
  int32_t GetHandle() override { return handle_; }
  void Close() override;
  void PurgeOut() override;
  void PurgeIn() override;
  void Resume(bool reopen) override;
  void Drain(void (*idle)()) override;
  void SetFlowControl(bool softOut, bool softIn, bool hard) override;

  int32_t PortNumber() const { return portNumber_; }

 private:
  struct Workers : CommWorkerSet {
    int Device = -1;
    bool ModemLines = false;
    bool LineGone = false;  // the worker's: it saw the line hang up
  };

  CommWorkerSet* NewWorkers() override;
  FdWatch InputWatch(CommWorkerSet& set) override;
  FdWatch OutputWatch(CommWorkerSet& set) override;
  bool WriteStep(CommWorkerSet& set) override { return WritePass(static_cast<Workers&>(set)); }
  void ReadStep(CommWorkerSet& set, const WorkerWake& wake) override;
  int32_t WorkerWaitMs(CommWorkerSet& set) override;
  void WorkerQuiet(CommWorkerSet& set) override;
  // One write pass; true when the device took less than was queued.
  bool WritePass(Workers& w) EXCLUDES(w.OutLock);
  // One read pass; the count read, 0 at end of input, -1 on an error.
  long ReadPass(Workers& w) EXCLUDES(w.InLock);
  void HangUp(Workers* w);
  Workers* Running() { return static_cast<Workers*>(set_); }
  bool Opened() const { return device_ >= 0; }

  int32_t handle_ = -1;      // what GetHandle reports: the device or the inherited descriptor
  int device_ = -1;          // the descriptor the transport drives
  int32_t portNumber_ = -1;  // -1 when opened from a handle
  int32_t savedHandle_ = -1;
  bool modemLines_ = false;
  std::atomic<bool> hungUp_{false};
};

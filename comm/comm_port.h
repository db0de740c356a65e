// The transport interface that the door kit reaches its caller through.
// The kinds are SerialPort (1), TelnetPort (2, and 4 without telnet) and
// StdioPort (3), all queued ports (queued_port.h). The kit never sees which
// one it has; it calls the process-wide Comm* routines in
// comm_routines.h, which act on the one port in use.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "comm_thread.h"

class CommPort {
 public:
  virtual ~CommPort() = default;

  // Slots in their interface order.
  virtual void OpenHandle(int32_t handle) = 0;
  virtual bool Open(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) = 0;
  virtual bool OpenPort(uint8_t port) = 0;
  virtual void GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) = 0;
  virtual void SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) = 0;
  virtual int32_t GetBaud() = 0;
  virtual void GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) = 0;
  virtual void SetDtr(bool state) = 0;
  virtual bool CharReady() = 0;
  virtual bool Carrier() = 0;
  virtual bool CanSend(int32_t count) = 0;
  virtual uint8_t ReadChar() = 0;
  virtual bool SendChar(uint8_t ch) = 0;
  virtual std::string Description() { return {}; }
  virtual int32_t GetHandle() = 0;
  virtual bool IsOk() { return !Failed; }
  virtual void Close() = 0;
  virtual void SendBuf(const uint8_t* data, int32_t len, int32_t& written) = 0;
  virtual void SendBlock(const uint8_t* data, int32_t len, int32_t& written, int32_t /*extra*/) {
    SendBuf(data, len, written);
  }
  virtual void ReadBuf(uint8_t* data, int32_t len, int32_t& read) = 0;
  virtual void PurgeOut() = 0;
  virtual void PurgeIn() = 0;
  virtual void Suspend(bool closePort) = 0;
  virtual void Resume(bool reopen) = 0;
  // Waits until at most one byte is still queued for sending, or the
  // carrier is gone. Without an idle routine it sleeps 1 ms per pass.
  virtual void Drain(void (*idle)());
  virtual void SendString(std::string_view s);
  virtual void SetFlowControl(bool softOut, bool softIn, bool hard) = 0;
  virtual void SetWorkerEntries(CommThreadEntry reader, CommThreadEntry writer) = 0;

  // A descriptor that becomes readable when input is waiting in the input
  // queue or the connection went away, so that a key wait can block on it
  // (together with the local keyboard) instead of polling. -1 when the port
  // offers none. It stays the same for the life of the port.
  virtual int InputWaitFd() { return -1; }
  // While held (calls nest), sends do not wake the sending worker; the last
  // release wakes it once for all of them. Only the door's thread calls it.
  virtual void HoldWakes(bool hold) { (void)hold; }

  // Worker bodies, run by ReaderEntry and WriterEntry on a worker thread.
  // `workers` is the set of objects the port made for that thread.
  virtual void ReaderLoop(void* workers) { (void)workers; }
  virtual void WriterLoop(void* workers) { (void)workers; }

  // A copy of ErrorText taken under its lock; workers record failures too.
  std::string LastErrorText() const;

  bool KeepOpen = false;
  bool Failed = false;
  // Written only through RecordError / RecordText; read it with
  // LastErrorText while workers may run.
  std::string ErrorText;

 protected:
  // Records "<prefix><code> / <system text>", cut to 255 characters.
  void RecordError(std::string_view prefix, int code);
  // Records a fixed text.
  void RecordText(std::string_view text);

 private:
  mutable std::mutex errorLock_;
};

// What every worker set starts with: the port whose loop the thread runs.
struct CommWorkerSetBase {
  CommPort* Port = nullptr;
};

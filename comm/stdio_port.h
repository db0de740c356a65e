// CommPort kind 3: the caller on the process's standard input and output,
// for BBS software that runs a door that way (often on a pseudo-terminal)
// instead of handing over a socket or a serial port.
//
// Bytes pass as they are in both directions: no telnet, no line settings.
// A reader and a writer thread move them, each waiting on its request
// event, the stop event and its descriptor together, so input is
// queued as it arrives, a slow line never holds up the door's sends, and
// nothing spins while the caller idles.
//
// Carrier is up until the input hangs up: end of input, POLLHUP, or EIO
// (a pseudo-terminal whose other side closed), or output that can no
// longer be written. Dropping DTR ends the connection; the descriptors
// themselves stay open, they belong to the process.
#pragma once

#include <atomic>

#include "queued_port.h"

class StdioPort : public QueuedPort {
 public:
  // Largest read and largest write of one worker pass.
  static constexpr int32_t kReadMax = 4096;
  static constexpr int32_t kWriteMax = 4096;

  // The descriptors that Open and OpenPort take; OpenHandle takes one
  // descriptor for both directions instead.
  explicit StdioPort(int inFd = 0, int outFd = 1) : inFd_(inFd), outFd_(outFd) {}
  ~StdioPort() override;

  void OpenHandle(int32_t handle) override;
  bool Open(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) override;
  bool OpenPort(uint8_t port) override;
  void SetDtr(bool state) override;
  bool CharReady() override;
  bool Carrier() override;
  int32_t GetHandle() override { return inFd_; }
  void Close() override;
  void Resume(bool reopen) override;

 private:
  struct Workers : CommWorkerSet {
    int In = -1, Out = -1;
    bool InputEnded = false;  // the reader's
  };

  bool Adopt(int inFd, int outFd);
  CommWorkerSet* NewWorkers() override;
  FdWatch InputWatch(CommWorkerSet& set) override;
  FdWatch OutputWatch(CommWorkerSet& set) override { return {From(set).Out, kFdWritable}; }
  bool WriteStep(CommWorkerSet& set) override { return WritePass(From(set)); }
  void ReadStep(CommWorkerSet& set, const WorkerWake& wake) override;
  // One read; false once the input has ended.
  bool ReadPass(Workers& w) EXCLUDES(w.InLock);
  // One write; true when the line would take no more for now.
  bool WritePass(Workers& w) EXCLUDES(w.OutLock);
  void LineGone(Workers* w);
  static Workers& From(CommWorkerSet& set) { return static_cast<Workers&>(set); }
  Workers* Running() { return static_cast<Workers*>(set_); }

  int inFd_, outFd_;
  bool opened_ = false;
  std::atomic<bool> connected_{false};
};

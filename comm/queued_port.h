// What every queued transport shares: the two byte queues with their locks,
// the request events that wake the workers, the start/stop protocol, the
// queue side of the CommPort slots (SendBuf, ReadBuf, CanSend, purges), and
// the workers' loop itself. A transport adds only what is its own: how it
// reads, writes and notices a hang-up on its line, and which descriptors a
// worker waits on for that.
//
// Every start makes a fresh worker set, and the workers use only the set
// they were started with. A stop that finds a worker still running after
// its grace time leaves that worker and its whole set alone, so nothing it
// may use is ever released under it.
#pragma once

#include <atomic>
#include <cstdint>

#include "comm_buffer.h"
#include "comm_event.h"
#include "comm_lock.h"
#include "comm_port.h"
#include "comm_thread.h"
#include "fd_wait.h"
#include "thread_annotations.h"

// The objects one start of the workers makes.
struct CommWorkerSet : CommWorkerSetBase {
  // What the transport's NewWorkers decides, before the start.
  // One thread serves both directions (started at the reader entry), or a
  // writer and a reader thread.
  bool OneWorker = false;
  // The writer waits on its write request alone while the line has room: a
  // request without a descriptor then costs the door no system call.
  bool PollableWriteRequest = true;
  const char* ReaderName = "comm-reader";  // also the one worker's
  const char* WriterName = "comm-writer";

  std::atomic<bool> Stop{false};
  CommEvent WriteRequest;
  CommEvent ReadRequest;
  // Raised only by a stop; every worker wait includes it, also the waits
  // that leave a request event out (a sender waiting for room on the line).
  CommEvent StopWake;
  // Raised by the sending worker whenever it took bytes out of OutQueue.
  CommEvent OutRoom;
  CommLock InLock;
  CommLock OutLock;
  CommBuffer InQueue GUARDED_BY(InLock);
  CommBuffer OutQueue GUARDED_BY(OutLock);
  // Counts PurgeOut calls: a sender that sends outside the lock removes what
  // it sent only when no purge came in between.
  uint64_t OutPurges GUARDED_BY(OutLock) = 0;
  // The sending worker's own: the line took less than was ready, so it
  // waits for room on the line instead of for a request.
  bool WriterBlocked = false;

  CommThread ReaderThread, WriterThread;
  // Raised by each worker as its loop ends.
  CommEvent ReaderDone, WriterDone;

  virtual ~CommWorkerSet() = default;
};

// What one wait of a worker found.
struct WorkerWake {
  bool writeRequest = false;
  bool readRequest = false;
  unsigned input = 0;   // FdReady bits of the transport's input watch
  unsigned output = 0;  // and of its output watch (while blocked)
};

class QueuedPort : public CommPort {
 public:
  static constexpr int32_t kRequestWaitMs = 20000;
  static constexpr int32_t kGraceMs = 1000;
  static constexpr uint32_t kStackSize = 16384;
  // How long a close waits for queued output to reach the line first.
  static constexpr int32_t kCloseFlushMs = 2000;

  QueuedPort();
  ~QueuedPort() override;

  void GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override;
  bool CanSend(int32_t count) override;
  uint8_t ReadChar() override;
  bool SendChar(uint8_t ch) override;
  void SendBuf(const uint8_t* data, int32_t len, int32_t& written) override;
  void ReadBuf(uint8_t* data, int32_t len, int32_t& read) override;
  void PurgeOut() override;
  void PurgeIn() override;
  void SetWorkerEntries(CommThreadEntry reader, CommThreadEntry writer) override;
  // A line without modem lines or line settings (a socket, standard I/O):
  // clear to send, carrier while connected, and settings that change nothing.
  void GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) override;
  void SetLine(int32_t, char, uint8_t, uint8_t) override {}
  int32_t GetBaud() override { return 115200; }
  void SetFlowControl(bool, bool, bool) override {}
  // Closes the line, or only stops the workers.
  void Suspend(bool closePort) override;
  int InputWaitFd() override { return inputReady_.Fd(); }
  void HoldWakes(bool hold) override;
  // The worker loop, one shape for every transport: wait on the requests,
  // the stop and the line together, then a write pass and a read pass as
  // the wait found cause for.
  void ReaderLoop(void* workers) final;
  void WriterLoop(void* workers) final;

  // Starts the workers; false when something could not be made (what was
  // made stays until StopWorkers) or when they already run.
  bool StartWorkers();
  // Stops the workers and releases their set. Does nothing when none runs.
  void StopWorkers();
  bool WorkersActive() const { return active_; }
  // Waits up to timeoutMs until everything queued has been handed to the
  // line, or the carrier is gone. True when nothing is left.
  bool FlushOutput(int32_t timeoutMs);
  // True when the last StopWorkers had to leave a worker running.
  bool AbandonedWorker() const { return abandoned_; }

 protected:
  // The transport's worker set, with what its workers need filled in (the
  // line's descriptors, areas, OneWorker, names); null when it cannot be made.
  virtual CommWorkerSet* NewWorkers() = 0;
  // What the reading worker waits on besides its requests: the line's input
  // descriptor and for what (fd -1: not now). It runs first in each round,
  // on the reading worker, and may lower the read request there.
  virtual FdWatch InputWatch(CommWorkerSet& set) = 0;
  // What the sending worker waits on for room while WriterBlocked.
  virtual FdWatch OutputWatch(CommWorkerSet& set) = 0;
  // One pass each way. WriteStep returns true when the line took less than
  // was ready (the worker then waits for room); ReadStep looks at the wake
  // to tell a request, input and a hang-up apart. A worker serving both
  // directions writes first.
  virtual bool WriteStep(CommWorkerSet& set) = 0;
  virtual void ReadStep(CommWorkerSet& set, const WorkerWake& wake) = 0;
  // How long a worker's wait lasts, and what a wait that timed out does.
  virtual int32_t WorkerWaitMs(CommWorkerSet& set) {
    (void)set;
    return kRequestWaitMs;
  }
  virtual void WorkerQuiet(CommWorkerSet& set) { (void)set; }
  // A stop's wait for one worker's done event: true when it ended in time.
  virtual bool AwaitWorkerEnd(CommEvent& done) { return done.Wait(kGraceMs); }
  // Gets the sending worker going for bytes just queued into an empty queue.
  virtual void KickSender(CommWorkerSet& set) { set.WriteRequest.Raise(); }
  // Takes what input the line has right now on the door's thread, without
  // waiting and without a worker's help; ReadBuf calls it when short.
  virtual void PullInput() {}
  // Bytes taken from OutQueue but not yet on the line.
  virtual size_t OwedBytes(CommWorkerSet& set) {
    (void)set;
    return 0;
  }

  static CommWorkerSet& SetOf(void* workers) {
    return *static_cast<CommWorkerSet*>(static_cast<CommWorkerSetBase*>(workers));
  }

  // Bytes in the input queue (0 without queues), read under its lock.
  int32_t InputCount();
  bool InputFull();
  // Input queue work under InLock: keeps the input wait descriptor raised
  // while bytes are queued or the line is down.
  void UpdateInputReady(CommWorkerSet& set) REQUIRES(set.InLock);
  // The line went down or came up; the input wait descriptor follows.
  // `set` is the caller's worker set (its InLock is taken), or null on the
  // door's thread when no worker runs.
  void MarkLineDown(CommWorkerSet* set);
  void MarkLineUp();
  bool LineDown() const { return lineDown_.load(std::memory_order_acquire); }

  CommWorkerSet* set_ = nullptr;  // the running set; the door's thread only
  CommThreadEntry readerProc_;
  CommThreadEntry writerProc_;
  CommEvent inputReady_;  // lives as long as the port

 private:
  enum class WorkerRole { kReader, kWriter, kBoth };

  // The common part of a start: Stop lowered, the shared events, queues and
  // locks made. False on failure; the set is kept in set_ either way, for
  // StopWorkers to release.
  bool StartCommon(CommWorkerSet* set);
  void RunWorker(CommWorkerSet& set, WorkerRole role);
  // Wakes the sender unless wakes are held; then the release does it.
  void WakeSender(CommWorkerSet& set);

  bool active_ = false;
  int holdDepth_ = 0;      // the door's thread only
  bool wakeOwed_ = false;  // a held send found the queue empty
  bool abandoned_ = false;
  std::atomic<bool> lineDown_{false};
};

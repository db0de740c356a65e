// What both transports share: the two byte queues with their locks, the
// request events that wake the workers, the start/stop protocol, and the
// queue side of the CommPort slots (SendBuf, ReadBuf, CanSend, purges).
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

// The objects one start of the workers makes.
struct CommWorkerSet : CommWorkerSetBase {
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
  CommBuffer InQueue;
  CommBuffer OutQueue;
  // Counts PurgeOut calls (under OutLock): a sender that sends outside the
  // lock removes what it sent only when no purge came in between.
  uint64_t OutPurges = 0;

  virtual ~CommWorkerSet() = default;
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
  int InputWaitFd() override { return inputReady_.Fd(); }
  void HoldWakes(bool hold) override;

  // Starts the workers; false when something could not be made (what was
  // made stays until StopWorkers) or when they already run.
  virtual bool StartWorkers() = 0;
  // Stops the workers and releases their set. Does nothing when none runs.
  void StopWorkers();
  bool WorkersActive() const { return active_; }
  // Waits up to timeoutMs until everything queued has been handed to the
  // line, or the carrier is gone. True when nothing is left.
  bool FlushOutput(int32_t timeoutMs);
  // True when the last StopWorkers had to leave a worker running.
  bool AbandonedWorker() const { return abandoned_; }

 protected:
  struct WorkerSlot {
    CommThread* thread;
    CommEvent* done;
  };

  // The kind's part of a stop: its workers in the order they are waited for.
  virtual int WorkerSlots(CommWorkerSet& set, WorkerSlot* slots) = 0;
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

  // The common part of a start: Stop lowered, Active checked and set, the
  // shared events, queues and locks made. Returns false on failure; the set
  // is kept in set_ either way, for StopWorkers to release.
  // `pollableWriteRequest`: the sending worker waits on its write request
  // together with other descriptors (otherwise on the event alone).
  bool StartCommon(CommWorkerSet* set, bool pollableWriteRequest = true);
  bool MakeEvent(CommEvent& event, bool raised, bool pollable = true);

  // Bytes in the input queue (0 without queues), read under its lock.
  int32_t InputCount();
  bool InputFull();
  // Input queue work under InLock: keeps the input wait descriptor raised
  // while bytes are queued or the line is down.
  void UpdateInputReady(CommWorkerSet& set);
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
  // Wakes the sender unless wakes are held; then the release does it.
  void WakeSender(CommWorkerSet& set);

  bool active_ = false;
  int holdDepth_ = 0;      // the door's thread only
  bool wakeOwed_ = false;  // a held send found the queue empty
  bool abandoned_ = false;
  std::atomic<bool> lineDown_{false};
};

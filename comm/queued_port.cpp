#include "queued_port.h"

#include <mutex>
#include <thread>
#include <vector>

#include "comm_routines.h"

QueuedPort::QueuedPort() : readerProc_(ReaderEntry), writerProc_(WriterEntry) {
  // A port without this descriptor still works; the kit then polls.
  inputReady_.Create(false);
}

QueuedPort::~QueuedPort() {
  // Only tests destroy ports (the process's one port lives until it ends),
  // and each kind stops its workers in its own destructor: the stop needs
  // the kind's worker list, which is gone by now.
}

void QueuedPort::SetWorkerEntries(CommThreadEntry reader, CommThreadEntry writer) {
  readerProc_ = reader;
  writerProc_ = writer;
}

bool QueuedPort::MakeEvent(CommEvent& event, bool raised, bool pollable) {
  return event.Create(raised, pollable);
}

bool QueuedPort::StartCommon(CommWorkerSet* set, bool pollableWriteRequest) {
  set->Port = this;
  set->Stop = false;
  if (active_) {
    delete set;
    return false;
  }
  active_ = true;
  set_ = set;
  if (!MakeEvent(set->WriteRequest, false, pollableWriteRequest) || !MakeEvent(set->ReadRequest, false) ||
      !MakeEvent(set->StopWake, false) || !MakeEvent(set->OutRoom, false, false)) {
    return false;
  }
  if (!set->InQueue.Init(CommBuffer::kPortCapacity) || !set->OutQueue.Init(CommBuffer::kPortCapacity)) {
    return false;
  }
  return true;
}

void QueuedPort::StopWorkers() {
  active_ = false;
  CommWorkerSet* set = set_;
  if (!set) return;
  set_ = nullptr;
  set->Stop = true;
  set->WriteRequest.Raise();
  set->ReadRequest.Raise();
  set->StopWake.Raise();
  WorkerSlot slots[4];
  const int n = WorkerSlots(*set, slots);
  bool allEnded = true;
  for (int i = 0; i < n; ++i) {
    if (!slots[i].thread->Started()) continue;
    if (slots[i].done->Wait(kGraceMs)) {
      slots[i].thread->Join();
    } else {
      slots[i].thread->Abandon();
      allEnded = false;
    }
  }
  if (allEnded) {
    delete set;
  } else {
    // The set now belongs to the worker that did not end; it stays
    // reachable here until the process ends.
    abandoned_ = true;
    static std::mutex keepLock;
    static auto* kept = new std::vector<CommWorkerSet*>;
    std::lock_guard<std::mutex> hold(keepLock);
    kept->push_back(set);
  }
}

int32_t QueuedPort::InputCount() {
  CommWorkerSet* set = set_;
  if (!set) return 0;
  std::lock_guard<CommLock> hold(set->InLock);
  return set->InQueue.Count();
}

bool QueuedPort::InputFull() {
  CommWorkerSet* set = set_;
  if (!set) return false;
  std::lock_guard<CommLock> hold(set->InLock);
  return set->InQueue.Free() == 0;
}

void QueuedPort::UpdateInputReady(CommWorkerSet& set) {
  if (set.InQueue.Count() > 0 || LineDown()) {
    inputReady_.Raise();
  } else {
    inputReady_.Lower();
  }
}

void QueuedPort::MarkLineDown(CommWorkerSet* set) {
  if (set) {
    std::lock_guard<CommLock> hold(set->InLock);
    lineDown_.store(true, std::memory_order_release);
    inputReady_.Raise();
  } else {
    lineDown_.store(true, std::memory_order_release);
    inputReady_.Raise();
  }
}

void QueuedPort::MarkLineUp() {
  lineDown_.store(false, std::memory_order_release);
  inputReady_.Lower();
}

void QueuedPort::GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) {
  inFree = outFree = inUsed = outUsed = 0;
  CommWorkerSet* set = set_;
  if (!set) return;
  {
    std::lock_guard<CommLock> hold(set->InLock);
    inFree = set->InQueue.Free();
    inUsed = set->InQueue.Count();
  }
  std::lock_guard<CommLock> hold(set->OutLock);
  outFree = set->OutQueue.Free();
  outUsed = set->OutQueue.Count();
}

bool QueuedPort::CanSend(int32_t count) {
  CommWorkerSet* set = set_;
  if (!set) return false;
  std::lock_guard<CommLock> hold(set->OutLock);
  return set->OutQueue.Free() >= count;
}

void QueuedPort::SendBuf(const uint8_t* data, int32_t len, int32_t& written) {
  written = 0;
  CommWorkerSet* set = set_;
  if (!set) return;
  // The sender runs on until the queue is empty, so it needs waking only
  // when this finds the queue empty; the door's one-byte sends then cost a
  // lock and a copy.
  bool wake = false;
  auto tryPut = [&](bool anyway) {
    std::lock_guard<CommLock> hold(set->OutLock);
    if (!anyway && set->OutQueue.Free() < len) return false;
    wake = set->OutQueue.Count() == 0;
    written = set->OutQueue.Put(len, data);
    return true;
  };
  const bool waited = !tryPut(false);
  if (waited) {
    // Wait for room: the sender raises OutRoom whenever it takes bytes out.
    // A line that is down takes nothing more, and a caller who stopped
    // reading must not hold the door here past its time limits: the kit's
    // checks run every step, and a send from inside them does not wait.
    // What cannot be queued then is dropped.
    auto stepStart = std::chrono::steady_clock::now();
    for (;;) {
      set->OutRoom.Lower();
      if (tryPut(false)) break;
      if (!Carrier() || !CommSendWaitAllowed()) {
        tryPut(true);
        break;
      }
      set->OutRoom.Wait(kSendWaitStepMs);
      if (std::chrono::steady_clock::now() - stepStart >= std::chrono::milliseconds(kSendWaitStepMs)) {
        CommSendWaitStep();
        stepStart = std::chrono::steady_clock::now();
      }
    }
  }
  if (waited || len <= 0) {
    set->WriteRequest.Raise();  // a wait for room never waits on a held wake
  } else if (wake) {
    WakeSender(*set);
  }
}

void QueuedPort::WakeSender(CommWorkerSet& set) {
  if (holdDepth_ > 0) {
    wakeOwed_ = true;
  } else {
    KickSender(set);
  }
}

void QueuedPort::HoldWakes(bool hold) {
  if (hold) {
    ++holdDepth_;
    return;
  }
  if (holdDepth_ == 0 || --holdDepth_ > 0 || !wakeOwed_) return;
  wakeOwed_ = false;
  if (CommWorkerSet* set = set_) KickSender(*set);
}

void QueuedPort::ReadBuf(uint8_t* data, int32_t len, int32_t& read) {
  read = 0;
  CommWorkerSet* set = set_;
  if (!set) return;
  if (InputCount() < len) PullInput();
  if (InputCount() < len) {
    set->ReadRequest.Raise();
    while (InputCount() < len && Carrier()) {
      if (InputCount() == 0 && !LineDown()) {
        inputReady_.Wait(1);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (CharReady()) set->ReadRequest.Raise();
    }
  }
  bool wasFull;
  {
    std::lock_guard<CommLock> hold(set->InLock);
    wasFull = set->InQueue.Free() == 0;
    read = set->InQueue.Get(true, len, data);
    UpdateInputReady(*set);
  }
  // A receiver that found no room waits for the door to take some.
  if (wasFull && read > 0) set->ReadRequest.Raise();
}

uint8_t QueuedPort::ReadChar() {
  uint8_t ch = 0;
  int32_t read = 0;
  ReadBuf(&ch, 1, read);
  return read == 1 ? ch : 0;
}

bool QueuedPort::SendChar(uint8_t ch) {
  // The door sends every character on its own: the common case is one lock
  // and one byte, and the general path is taken only when the queue is full.
  if (CommWorkerSet* set = set_) {
    bool queued, wake;
    {
      std::lock_guard<CommLock> hold(set->OutLock);
      wake = set->OutQueue.Count() == 0;
      queued = set->OutQueue.PutByte(ch);
    }
    if (queued) {
      // A byte at a time is how bulk output comes here too: the worker is
      // woken, never asked to step aside for a send from this thread.
      if (wake) {
        if (holdDepth_ > 0) {
          wakeOwed_ = true;
        } else {
          set->WriteRequest.Raise();
        }
      }
      return true;
    }
  }
  int32_t written = 0;
  SendBuf(&ch, 1, written);
  return written == 1;
}

void QueuedPort::PurgeOut() {
  CommWorkerSet* set = set_;
  if (!set) return;
  {
    std::lock_guard<CommLock> hold(set->OutLock);
    set->OutQueue.Clear();
    ++set->OutPurges;
  }
  set->OutRoom.Raise();
}

void QueuedPort::PurgeIn() {
  CommWorkerSet* set = set_;
  if (!set) return;
  {
    std::lock_guard<CommLock> hold(set->InLock);
    set->InQueue.Clear();
    UpdateInputReady(*set);
  }
  set->ReadRequest.Raise();
}

bool QueuedPort::FlushOutput(int32_t timeoutMs) {
  if (wakeOwed_) {
    // Nothing may stay held while the door waits for the line.
    wakeOwed_ = false;
    holdDepth_ = 0;
    if (CommWorkerSet* set = set_) set->WriteRequest.Raise();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    CommWorkerSet* set = set_;
    if (!set) return true;
    auto left = [this, set] {
      std::lock_guard<CommLock> hold(set->OutLock);
      return set->OutQueue.Count() > 0 || OwedBytes(*set) > 0;
    };
    set->OutRoom.Lower();
    if (!left()) return true;
    if (!Carrier() || std::chrono::steady_clock::now() >= until) return false;
    set->OutRoom.Wait(1);
  }
}

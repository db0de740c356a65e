#include "queued_port.h"

#include <chrono>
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

void QueuedPort::GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) {
  lineStatus = 0;
  modemStatus = static_cast<uint8_t>(0x08 | (Carrier() ? 0x80 : 0));
}

void QueuedPort::Suspend(bool closePort) {
  if (closePort) {
    Close();
  } else {
    StopWorkers();
  }
}

bool QueuedPort::StartWorkers() {
  if (active_) return false;
  CommWorkerSet* set = NewWorkers();
  if (!set) return false;
  active_ = true;
  set_ = set;
  if (!StartCommon(set)) return false;
  CommWorkerSetBase* param = set;
  if (set->OneWorker) return set->ReaderThread.Start(kStackSize, set->ReaderName, readerProc_, param);
  return set->WriterThread.Start(kStackSize, set->WriterName, writerProc_, param) &&
         set->ReaderThread.Start(kStackSize, set->ReaderName, readerProc_, param);
}

bool QueuedPort::StartCommon(CommWorkerSet* set) {
  set->Port = this;
  set->Stop = false;
  if (!set->WriteRequest.Create(false, set->PollableWriteRequest) || !set->ReadRequest.Create(false) ||
      !set->StopWake.Create(false) || !set->OutRoom.Create(false, false) || !set->ReaderDone.Create(false) ||
      !set->WriterDone.Create(false)) {
    return false;
  }
  // No worker runs yet; the locks are taken for the analysis' sake.
  {
    CommHold hold(set->InLock);
    if (!set->InQueue.Init(CommBuffer::kPortCapacity)) return false;
  }
  CommHold hold(set->OutLock);
  return set->OutQueue.Init(CommBuffer::kPortCapacity);
}

void QueuedPort::ReaderLoop(void* workers) {
  CommWorkerSet& set = SetOf(workers);
  RunWorker(set, set.OneWorker ? WorkerRole::kBoth : WorkerRole::kReader);
  set.ReaderDone.Raise();
}

void QueuedPort::WriterLoop(void* workers) {
  CommWorkerSet& set = SetOf(workers);
  RunWorker(set, WorkerRole::kWriter);
  set.WriterDone.Raise();
}

void QueuedPort::RunWorker(CommWorkerSet& set, WorkerRole role) {
  const bool reads = role != WorkerRole::kWriter;
  const bool writes = role != WorkerRole::kReader;
  while (!set.Stop) {
    WorkerWake wake;
    bool quiet;
    const bool blocked = writes && set.WriterBlocked;
    if (writes && !reads && !blocked && set.WriteRequest.Fd() < 0) {
      // A stop raises the write request too.
      wake.writeRequest = set.WriteRequest.Wait(WorkerWaitMs(set));
      quiet = !wake.writeRequest;
    } else {
      FdWatch watches[5] = {
          {writes && !blocked ? set.WriteRequest.Fd() : -1, kFdReadable},
          {reads ? set.ReadRequest.Fd() : -1, kFdReadable},
          {set.StopWake.Fd(), kFdReadable},
          reads ? InputWatch(set) : FdWatch{},
          blocked ? OutputWatch(set) : FdWatch{},
      };
      const int ready = FdWait(watches, 5, WorkerWaitMs(set));
      if (ready < 0) continue;
      quiet = ready == 0;
      wake.writeRequest = watches[0].Any(kFdReadable);
      wake.readRequest = watches[1].Any(kFdReadable);
      wake.input = watches[3].ready;
      wake.output = watches[4].ready;
    }
    if (set.Stop) break;
    if (quiet) {
      WorkerQuiet(set);
      continue;
    }
    if (writes && (blocked ? wake.output != 0 : wake.writeRequest)) set.WriterBlocked = WriteStep(set);
    if (reads) ReadStep(set, wake);
  }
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
  // The writer first, then the reader: each has its own grace.
  struct {
    CommThread* thread;
    CommEvent* done;
  } const workers[2] = {{&set->WriterThread, &set->WriterDone}, {&set->ReaderThread, &set->ReaderDone}};
  bool allEnded = true;
  for (const auto& worker : workers) {
    if (!worker.thread->Started()) continue;
    if (AwaitWorkerEnd(*worker.done)) {
      worker.thread->Join();
    } else {
      worker.thread->Abandon();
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
  CommHold hold(set->InLock);
  return set->InQueue.Count();
}

bool QueuedPort::InputFull() {
  CommWorkerSet* set = set_;
  if (!set) return false;
  CommHold hold(set->InLock);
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
    CommHold hold(set->InLock);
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
    CommHold hold(set->InLock);
    inFree = set->InQueue.Free();
    inUsed = set->InQueue.Count();
  }
  CommHold hold(set->OutLock);
  outFree = set->OutQueue.Free();
  outUsed = set->OutQueue.Count();
}

bool QueuedPort::CanSend(int32_t count) {
  CommWorkerSet* set = set_;
  if (!set) return false;
  CommHold hold(set->OutLock);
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
    CommHold hold(set->OutLock);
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
    CommHold hold(set->InLock);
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
      CommHold hold(set->OutLock);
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
    CommHold hold(set->OutLock);
    set->OutQueue.Clear();
    ++set->OutPurges;
  }
  set->OutRoom.Raise();
}

void QueuedPort::PurgeIn() {
  CommWorkerSet* set = set_;
  if (!set) return;
  {
    CommHold hold(set->InLock);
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
      CommHold hold(set->OutLock);
      return set->OutQueue.Count() > 0 || OwedBytes(*set) > 0;
    };
    set->OutRoom.Lower();
    if (!left()) return true;
    if (!Carrier() || std::chrono::steady_clock::now() >= until) return false;
    set->OutRoom.Wait(1);
  }
}

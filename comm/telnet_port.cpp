#include "telnet_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "socket.h"

namespace {
const uint8_t kAnnounceEcho[3] = {255, 251, 1};
const uint8_t kAnnounceBinary[3] = {255, 251, 0};
}  // namespace

TelnetPort::TelnetPort(bool telnet) : telnet_(telnet) {
  // Without the set the door's key wait falls back to the input descriptor
  // alone, and the reader keeps watching the socket.
  if (waitSet_.Create() && !waitSet_.Add(inputReady_.Fd())) waitSet_.Close();
}

TelnetPort::~TelnetPort() { StopWorkers(); }

int TelnetPort::InputWaitFd() {
  if (waitSet_.Fd() < 0) return inputReady_.Fd();
  // The door is about to wait on the socket itself: from now on it receives.
  // The reader's wait still holds the socket; a request makes it wait again
  // without it, so that what arrives (a key, a hang-up) wakes the door alone.
  const bool handedOver = readerWatches_.exchange(false, std::memory_order_relaxed);
  if (Workers* w = Running(); w && handedOver) w->ReadRequest.Raise();
  // What the door received and left queued must wake its wait.
  if (Workers* w = Running()) {
    CommHold hold(w->InLock);
    UpdateInputReady(*w);
  }
  return waitSet_.Fd();
}

long TelnetPort::WireSend(int fd, const uint8_t* data, size_t size, int& error) {
  return SocketSend(fd, data, size, error);
}

void TelnetPort::OpenHandle(int32_t handle) {
  socket_ = handle;
  // A key's echo is one short send: Nagle's algorithm would hold it back
  // until the caller acknowledged the one before.
  SocketSetNoDelay(handle);
  if (waitSet_.Fd() >= 0) waitSet_.Add(handle);
  int error = 0;
  if (!SocketLibraryStarted() && !SocketLibraryStart(error)) {
    RecordError("Error in initializing socket, #", error);
    Failed = true;
  } else {
    Failed = !StartWorkers();
  }
  // The announcements go out even when the workers did not start.
  if (!telnet_) return;
  if (Workers* w = Running(); w && w->Socket == handle) {
    DirectSend(*w, kAnnounceEcho, 3);
    DirectSend(*w, kAnnounceBinary, 3);
  } else {
    int ignored = 0;
    WireSend(handle, kAnnounceEcho, 3, ignored);
    WireSend(handle, kAnnounceBinary, 3, ignored);
  }
}

bool TelnetPort::Open(uint8_t, int32_t, uint8_t, char, uint8_t) { return true; }

bool TelnetPort::OpenPort(uint8_t) {
  Failed = !StartWorkers();
  return !Failed;
}

void TelnetPort::GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) {
  if (Workers* w = Running()) {
    w->ReadRequest.Raise();
    w->WriteRequest.Raise();
  }
  QueuedPort::GetBufferInfo(inFree, outFree, inUsed, outUsed);
}

void TelnetPort::SetDtr(bool state) {
  if (!state) Close();
}

// The reader watches the socket itself while the input queue has room, so
// the door's polls need not wake it; they do when the queue is full (the
// reader then waits for room, and a hang-up behind the queued input is
// seen once the door takes some).
bool TelnetPort::CharReady() {
  Workers* w = Running();
  if (!w) return false;
  if (InputCount() > 0) return true;
  PullInput();
  return InputCount() > 0;
}

void TelnetPort::PullInput() {
  Workers* w = Running();
  if (!w || w->SocketEnded || readerWatches_.load(std::memory_order_relaxed)) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastEmptyPull_ < kPullAgainAfter) return;
  ReadPass(*w, true, true);
  if (InputCount() == 0) lastEmptyPull_ = now;
}

bool TelnetPort::Carrier() {
  Workers* w = Running();
  if (!w) return false;
  // A hang-up is an end of stream waiting on the socket, behind any input
  // the door has yet to take.
  if (connected_ && InputCount() == 0) PullInput();
  if (connected_ && InputFull()) {
    kickRead_ = true;
    w->ReadRequest.Raise();
  }
  return connected_;
}

void TelnetPort::Close() {
  if (KeepOpen || socket_ == -1) return;
  // What the door queued last (a goodbye screen) goes out before the line closes.
  FlushOutput(kCloseFlushMs);
  StopWorkers();
  waitSet_.Remove(socket_);
  SocketShutdown(socket_);
  SocketClose(socket_);
  socket_ = -1;
  connected_ = false;
  MarkLineDown(nullptr);
}

void TelnetPort::Resume(bool reopen) {
  if (reopen) {
    OpenPort(0);
  } else {
    StartWorkers();
  }
}

CommWorkerSet* TelnetPort::NewWorkers() {
  auto* w = new Workers;
  w->Socket = socket_;
  w->OneWorker = true;  // its write request is then a descriptor it waits on too
  w->ReaderName = "telnet-worker";
  w->SendArea.reset(new (std::nothrow) uint8_t[kSendAreaSize]);
  if (!w->SendArea) {
    delete w;
    return nullptr;
  }
  return w;
}

size_t TelnetPort::OwedBytes(CommWorkerSet& set) {
  auto& w = static_cast<Workers&>(set);
  CommMutexHold hold(w.Wire);
  return w.Carry.size();
}

void TelnetPort::KickSender(CommWorkerSet& set) {
  auto& w = static_cast<Workers&>(set);
  // While the worker rests the door's thread sends itself: that spares the
  // worker a wake-up and the bytes a hand-over. A worker in the middle of a
  // pass (it looks at the queue again when done) keeps the work, and a full
  // socket is the worker's to wait for.
  if (!w.Pass.try_lock()) {
    w.WriteRequest.Raise();
    return;
  }
  if (w.Stop) {
    w.Pass.unlock();
    w.WriteRequest.Raise();
    return;
  }
  int error = 0;
  const PassEnd end = WritePass(w, error);
  w.Pass.unlock();
  if (end == PassEnd::Full) w.WriteRequest.Raise();
  if (end == PassEnd::Failed) LineGone(w, error);
}

void TelnetPort::LineGone(Workers& w, int error) {
  if (!connected_.exchange(false)) return;
  RecordError("Error in communications(3), #", error);
  MarkLineDown(&w);
}

void TelnetPort::DirectSend(Workers& w, const uint8_t* bytes, size_t size) {
  CommMutexHold hold(w.Wire);
  if (w.Carry.empty()) {
    int error = 0;
    long sent = WireSend(w.Socket, bytes, size, error);
    if (sent < 0) {
      if (!SocketWouldBlock(error)) return;  // the line is going; the reader will notice
      sent = 0;
    }
    // A command goes out whole: what the socket did not take is owed.
    if (static_cast<size_t>(sent) < size) w.Carry.append(reinterpret_cast<const char*>(bytes) + sent, size - sent);
  } else if (w.Carry.size() + size <= kCarryMax) {
    w.Carry.append(reinterpret_cast<const char*>(bytes), size);
  }
  if (!w.Carry.empty()) w.WriteRequest.Raise();
}

// The reader watches the socket until the door receives by itself.
FdWatch TelnetPort::InputWatch(CommWorkerSet& set) {
  Workers& w = From(set);
  bool room;
  {
    CommHold hold(w.InLock);
    room = w.InQueue.Free() > 0;
  }
  const bool watch = room && !w.SocketEnded && readerWatches_.load(std::memory_order_relaxed);
  return {watch ? w.Socket : -1, kFdReadable};
}

void TelnetPort::ReadStep(CommWorkerSet& set, const WorkerWake& wake) {
  // Once the door receives by itself, the socket is its own.
  if (!wake.readRequest && !readerWatches_.load(std::memory_order_relaxed)) return;
  ReadPass(From(set), (wake.input & (kFdReadable | kFdGone)) != 0);
}

void TelnetPort::ReadPass(Workers& w, bool socketReadable, bool forDoor) {
  if (!ReceivePass(w, socketReadable, forDoor)) return;
  // The worker ends, woken once InLock is free: it then does not wake only
  // to wait for it.
  w.Stop = true;
  w.StopWake.Raise();
  w.WriteRequest.Raise();
}

bool TelnetPort::ReceivePass(Workers& w, bool socketReadable, bool forDoor) {
  CommHold hold(w.InLock);
  const bool readable = socketReadable || (!w.SocketEnded && SocketPollReadable(w.Socket));
  w.ReadRequest.Lower();
  const bool kick = kickRead_.exchange(false);
  if (!readable && !kick) return false;
  const int32_t room = w.InQueue.Free();
  if (room <= 0) return false;
  const int32_t n = std::min(room, kReceiveMax);
  uint8_t* scratch = w.InQueue.Scratch();
  int error = 0;
  const long got = SocketReceive(w.Socket, scratch, static_cast<size_t>(n), error);
  if (got == 0) {
    connected_ = false;
    w.SocketEnded = true;
    RecordError("Error in communications(1), #", 0);
    MarkLineDown(&w);
  } else if (got < 0) {
    if (SocketWouldBlock(error)) return false;
    connected_ = false;
    w.SocketEnded = true;
    RecordError("Error in communications(2), #", error);
    MarkLineDown(&w);
    return true;
  } else {
    // The filter never yields more data bytes than it was given, so the
    // data fits in place, in front of the bytes still to be read.
    std::pair<TelnetPort*, Workers*> context(this, &w);
    const size_t data = !telnet_ ? static_cast<size_t>(got) : w.Filter.Run(
        scratch, static_cast<size_t>(got), scratch,
        [](void* raw, const uint8_t* reply) {
          auto* self = static_cast<std::pair<TelnetPort*, Workers*>*>(raw);
          self->first->DirectSend(*self->second, reply, 3);
        },
        &context);
    w.InQueue.Put(static_cast<int32_t>(data), scratch);
    if (!forDoor) UpdateInputReady(w);
  }
  return false;
}

FdWatch TelnetPort::OutputWatch(CommWorkerSet& set) { return {From(set).Socket, kFdWritable}; }

bool TelnetPort::WriteStep(CommWorkerSet& set) {
  Workers& w = From(set);
  PassEnd end;
  int error = 0;
  {
    CommMutexHold pass(w.Pass);
    end = WritePass(w, error);
  }
  if (end == PassEnd::Failed) LineGone(w, error);
  return end == PassEnd::Full;
}

TelnetPort::PassEnd TelnetPort::WritePass(Workers& w, int& error) {
  // OutLock is held to gather and to remove, not across the send: the door
  // keeps queuing while the socket takes the last pass's bytes.
  int32_t n;
  uint64_t purges;
  uint8_t* queued;
  {
    CommHold hold(w.OutLock);
    queued = w.OutQueue.Scratch();
    w.WriteRequest.Lower();
    n = w.OutQueue.Get(false, kGatherMax, queued);
    purges = w.OutPurges;
  }
  CommMutexHold holdWire(w.Wire);
  uint8_t* area = w.SendArea.get();
  const size_t owed = w.Carry.size();
  std::memcpy(area, w.Carry.data(), owed);
  size_t e = owed;
  // Runs without a 255 are copied whole; each 255 is doubled.
  const uint8_t* from = queued;
  const uint8_t* end = queued + n;
  while (from < end) {
    const void* iac = telnet_ ? std::memchr(from, TelnetFilter::kIac, static_cast<size_t>(end - from)) : nullptr;
    const uint8_t* stop = iac ? static_cast<const uint8_t*>(iac) : end;
    std::memcpy(area + e, from, static_cast<size_t>(stop - from));
    e += static_cast<size_t>(stop - from);
    from = stop;
    if (iac) {
      area[e++] = TelnetFilter::kIac;
      area[e++] = TelnetFilter::kIac;
      ++from;
    }
  }
  if (e == 0) return PassEnd::Done;
  error = 0;
  const long s = WireSend(w.Socket, area, e, error);
  if (s < 0) {
    // Nothing was sent; the bytes stay queued. Retrying at once would only
    // spin: a full socket is waited for, a hard error ends the line.
    return SocketWouldBlock(error) ? PassEnd::Full : PassEnd::Failed;
  }
  const size_t sent = static_cast<size_t>(s);
  w.Carry.erase(0, std::min(sent, owed));
  int32_t consumed = 0;
  if (sent >= e) {
    consumed = n;
  } else if (sent > owed) {
    size_t pos = owed;
    for (int32_t i = 0; i < n; ++i) {
      const size_t len = telnet_ && queued[i] == TelnetFilter::kIac ? 2 : 1;
      if (pos + len <= sent) {
        ++consumed;
        pos += len;
        continue;
      }
      if (len == 2 && pos + 1 == sent) {
        // The send stopped inside a doubled 255: the byte has left the
        // queue, and its second half is owed to the wire before anything else.
        ++consumed;
        w.Carry.push_back(static_cast<char>(TelnetFilter::kIac));
      }
      break;
    }
  }
  holdWire.Release();
  const bool partial = sent < e;
  CommHold hold(w.OutLock);
  if (w.OutPurges == purges && consumed > 0) w.OutQueue.Remove(consumed);
  if (consumed > 0) w.OutRoom.Raise();
  // More came while this pass sent: go again at once.
  if (!partial && w.OutQueue.Count() > 0) w.WriteRequest.Raise();
  return partial ? PassEnd::Full : PassEnd::Done;
}

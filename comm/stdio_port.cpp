#include "stdio_port.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "stdio_line.h"

namespace {
constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
}  // namespace

StdioPort::~StdioPort() {
  // Only tests destroy ports; the process's one port lives until it ends.
  Close();
  StopWorkers();
}

StdioPort::Workers& StdioPort::From(void* workers) {
  return *static_cast<Workers*>(static_cast<CommWorkerSet*>(static_cast<CommWorkerSetBase*>(workers)));
}

bool StdioPort::Adopt(int inFd, int outFd) {
  if (!StdioLineValid(inFd) || !StdioLineValid(outFd)) {
    RecordText("Standard input or output is not open");
    return false;
  }
  inFd_ = inFd;
  outFd_ = outFd;
  StdioLineTakeOver(inFd);
  opened_ = true;
  connected_ = true;
  MarkLineUp();
  Failed = !StartWorkers();
  return true;
}

void StdioPort::OpenHandle(int32_t handle) { Adopt(handle, handle); }

bool StdioPort::Open(uint8_t port, int32_t, uint8_t, char, uint8_t) { return OpenPort(port); }

bool StdioPort::OpenPort(uint8_t) { return Adopt(inFd_, outFd_); }

void StdioPort::GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) {
  lineStatus = 0;
  modemStatus = static_cast<uint8_t>(0x08 | (Carrier() ? 0x80 : 0));
}

void StdioPort::SetDtr(bool state) {
  // No modem to hang up: dropping DTR ends the connection here and now.
  if (!state && opened_) LineGone(nullptr);
}

bool StdioPort::CharReady() { return Running() && InputCount() > 0; }

bool StdioPort::Carrier() {
  if (!Running() || !connected_) return false;
  // A reader with a full queue does not watch the input; look here.
  if (InputFull() && StdioLineHungUp(inFd_)) LineGone(nullptr);
  return connected_;
}

void StdioPort::LineGone(Workers* w) {
  connected_ = false;
  MarkLineDown(w ? w : Running());
}

void StdioPort::Close() {
  if (KeepOpen || !opened_) return;
  // The door's last screen is still queued when it closes at its end.
  if (connected_) FlushOutput(kCloseFlushMs);
  StopWorkers();
  StdioLineGiveBack();
  opened_ = false;
  connected_ = false;
  MarkLineDown(nullptr);
}

void StdioPort::Suspend(bool closePort) {
  if (closePort) {
    Close();
  } else {
    StopWorkers();
  }
}

void StdioPort::Resume(bool reopen) {
  if (reopen) {
    if (!opened_) Adopt(inFd_, outFd_);
  } else {
    Failed = !StartWorkers();
  }
}

bool StdioPort::StartWorkers() {
  if (WorkersActive()) return false;
  auto* w = new Workers;
  w->In = inFd_;
  w->Out = outFd_;
  if (!StartCommon(w)) return false;
  if (!MakeEvent(w->ReaderDone, false) || !MakeEvent(w->WriterDone, false)) return false;
  CommWorkerSetBase* param = w;
  if (!w->WriterThread.Start(kStackSize, writerProc_, param)) return false;
  w->WriterThread.Name("stdio-writer");
  if (!w->ReaderThread.Start(kStackSize, readerProc_, param)) return false;
  w->ReaderThread.Name("stdio-reader");
  return true;
}

int StdioPort::WorkerSlots(CommWorkerSet& set, WorkerSlot* slots) {
  auto& w = static_cast<Workers&>(set);
  slots[0] = {&w.WriterThread, &w.WriterDone};
  slots[1] = {&w.ReaderThread, &w.ReaderDone};
  return 2;
}

void StdioPort::ReaderLoop(void* workers) {
  Workers& w = From(workers);
  while (!w.Stop) {
    bool room;
    {
      std::lock_guard<CommLock> hold(w.InLock);
      room = w.InQueue.Free() > 0;
      w.ReadRequest.Lower();
    }
    // The door raises ReadRequest when it took bytes from a full queue:
    // the loop comes round and watches the input again.
    pollfd fds[3] = {{w.ReadRequest.Fd(), POLLIN, 0},
                     {w.StopWake.Fd(), POLLIN, 0},
                     {room && !w.InputEnded ? w.In : -1, POLLIN, 0}};
    const int r = poll(fds, 3, kRequestWaitMs);
    if (w.Stop) break;
    if (r <= 0 || !(fds[2].revents & (POLLIN | kGone))) continue;
    // Input still waiting behind a hang-up is read first, pass by pass.
    if (!ReadPass(w)) {
      w.InputEnded = true;
      LineGone(&w);
    }
  }
  w.ReaderDone.Raise();
}

bool StdioPort::ReadPass(Workers& w) {
  std::lock_guard<CommLock> hold(w.InLock);
  const int32_t room = w.InQueue.Free();
  if (room <= 0) return true;
  int error = 0;
  uint8_t* scratch = w.InQueue.Scratch();
  // poll() said readable, so this read does not wait.
  const long got = StdioLineRead(w.In, scratch, static_cast<size_t>(std::min(room, kReadMax)), error);
  if (got > 0) {
    w.InQueue.Put(static_cast<int32_t>(got), scratch);
    UpdateInputReady(w);
    return true;
  }
  if (got < 0 && StdioLineRetry(error)) return true;
  // End of input, or an error such as EIO from a pseudo-terminal whose other side closed.
  RecordError(got == 0 ? "End of standard input, #" : "Error reading standard input, #", error);
  return false;
}

void StdioPort::WriterLoop(void* workers) {
  Workers& w = From(workers);
  bool blocked = false;  // the line took no more: wait until it can
  while (!w.Stop) {
    pollfd fds[3] = {{blocked ? -1 : w.WriteRequest.Fd(), POLLIN, 0},
                     {w.StopWake.Fd(), POLLIN, 0},
                     {blocked ? w.Out : -1, POLLOUT, 0}};
    const int r = poll(fds, 3, kRequestWaitMs);
    if (w.Stop) break;
    if (r <= 0) continue;
    if (blocked && !(fds[2].revents & (POLLOUT | kGone))) continue;
    blocked = WritePass(w);
  }
  w.WriterDone.Raise();
}

bool StdioPort::WritePass(Workers& w) {
  // OutLock is held to gather and to remove, not across the write: the door
  // keeps queuing while the line takes the last pass's bytes.
  int32_t n;
  uint64_t purges;
  uint8_t* queued = w.OutQueue.Scratch();
  {
    std::lock_guard<CommLock> hold(w.OutLock);
    w.WriteRequest.Lower();
    n = w.OutQueue.Get(false, kWriteMax, queued);
    purges = w.OutPurges;
  }
  if (n == 0) return false;
  int error = 0;
  const long put = StdioLineWrite(w.Out, queued, static_cast<size_t>(n), error);
  if (put < 0) {
    if (error == EINTR) {
      w.WriteRequest.Raise();
      return false;
    }
    if (StdioLineRetry(error)) return true;  // a non-blocking line is full for now
    RecordError("Error writing standard output, #", error);
    LineGone(&w);
    return false;
  }
  std::lock_guard<CommLock> hold(w.OutLock);
  if (w.OutPurges == purges && put > 0) w.OutQueue.Remove(static_cast<int32_t>(put));
  if (put > 0) w.OutRoom.Raise();
  if (w.OutQueue.Count() > 0) {
    if (put < n) return true;  // a short write: the line is full for now
    w.WriteRequest.Raise();
  }
  return false;
}

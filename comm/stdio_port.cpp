#include "stdio_port.h"

#include <algorithm>
#include <cerrno>

#include "stdio_line.h"

StdioPort::~StdioPort() {
  // Only tests destroy ports; the process's one port lives until it ends.
  Close();
  StopWorkers();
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

void StdioPort::Resume(bool reopen) {
  if (reopen) {
    if (!opened_) Adopt(inFd_, outFd_);
  } else {
    Failed = !StartWorkers();
  }
}

CommWorkerSet* StdioPort::NewWorkers() {
  auto* w = new Workers;
  w->In = inFd_;
  w->Out = outFd_;
  w->ReaderName = "stdio-reader";
  w->WriterName = "stdio-writer";
  return w;
}

FdWatch StdioPort::InputWatch(CommWorkerSet& set) {
  Workers& w = From(set);
  bool room;
  {
    CommHold hold(w.InLock);
    room = w.InQueue.Free() > 0;
    // The door raises ReadRequest when it took bytes from a full queue:
    // the loop comes round and watches the input again.
    w.ReadRequest.Lower();
  }
  return {room && !w.InputEnded ? w.In : -1, kFdReadable};
}

void StdioPort::ReadStep(CommWorkerSet& set, const WorkerWake& wake) {
  Workers& w = From(set);
  if (!(wake.input & (kFdReadable | kFdGone))) return;
  // Input still waiting behind a hang-up is read first, pass by pass.
  if (!ReadPass(w)) {
    w.InputEnded = true;
    LineGone(&w);
  }
}

bool StdioPort::ReadPass(Workers& w) {
  CommHold hold(w.InLock);
  const int32_t room = w.InQueue.Free();
  if (room <= 0) return true;
  int error = 0;
  uint8_t* scratch = w.InQueue.Scratch();
  // The wait said readable, so this read does not wait.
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

bool StdioPort::WritePass(Workers& w) {
  // OutLock is held to gather and to remove, not across the write: the door
  // keeps queuing while the line takes the last pass's bytes.
  int32_t n;
  uint64_t purges;
  uint8_t* queued;
  {
    CommHold hold(w.OutLock);
    queued = w.OutQueue.Scratch();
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
  CommHold hold(w.OutLock);
  if (w.OutPurges == purges && put > 0) w.OutQueue.Remove(static_cast<int32_t>(put));
  if (put > 0) w.OutRoom.Raise();
  if (w.OutQueue.Count() > 0) {
    if (put < n) return true;  // a short write: the line is full for now
    w.WriteRequest.Raise();
  }
  return false;
}

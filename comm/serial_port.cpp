#include "serial_port.h"

#include <algorithm>
#include <thread>

#include "serial.h"

SerialPort::~SerialPort() {
  StopWorkers();
  if (device_ >= 0 && device_ != savedHandle_) SerialClose(device_);
}

void SerialPort::OpenHandle(int32_t handle) {
  handle_ = savedHandle_ = handle;
  hungUp_ = false;
  int error = 0;
  device_ = SerialAdopt(handle, error);
  if (device_ < 0) {
    // Not a tty we can drive: the worker still starts, and the line reports no carrier.
    RecordError("Error setting up communications buffer: #", error);
    device_ = -1;
  }
  modemLines_ = device_ >= 0 && SerialHasModemLines(device_);
  MarkLineUp();
  Failed = !StartWorkers();
  SetLine(-1, 'N', 8, 1);
}

bool SerialPort::Open(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
  const bool ok = OpenPort(port);
  SetLine(baud, parity, dataBits, stopBits);
  return ok;
}

bool SerialPort::OpenPort(uint8_t port) {
  portNumber_ = port;
  int error = 0;
  const int fd = SerialOpen(SerialDevicePath(port), error);
  if (fd < 0) RecordText("Unable to open communications port");
  handle_ = device_ = fd;
  hungUp_ = false;
  modemLines_ = fd >= 0 && SerialHasModemLines(fd);
  if (fd >= 0) MarkLineUp();
  Failed = !StartWorkers();
  return fd >= 0;
}

void SerialPort::GetStatus(uint8_t& lineStatus, uint8_t& modemStatus) {
  (void)lineStatus;
  uint8_t lines = 0;
  if (Opened() && !SerialModemStatus(device_, lines)) lines = Carrier() ? 0x80 : 0;
  modemStatus = static_cast<uint8_t>((modemStatus & 0x0F) | lines);
}

void SerialPort::SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t) {
  if (!Opened()) return;
  int error = 0;
  if (!SerialSetLine(device_, baud, parity, dataBits, error)) {
    RecordError("Error setting up communications parameters: #", error);
  }
}

int32_t SerialPort::GetBaud() { return Opened() ? SerialGetBaud(device_) : 0; }

void SerialPort::GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) {
  if (Workers* w = Running(); w && Opened() && SerialInputWaiting(device_) > 0) w->ReadRequest.Raise();
  QueuedPort::GetBufferInfo(inFree, outFree, inUsed, outUsed);
}

void SerialPort::SetDtr(bool state) {
  if (!Opened()) return;
  int error = 0;
  if (modemLines_) {
    SerialSetDtr(device_, state, error);
  } else if (!state) {
    // No modem to hang up: dropping DTR ends the connection here and now.
    HangUp(nullptr);
  }
}

// The worker watches the device for input and for a hang-up itself, so
// the door's polls only look at what it found. They stay off the device:
// a query of the tty from the door's thread on every pass made the kernel
// charge the waiting worker for it many times over.
bool SerialPort::CharReady() {
  if (!Running()) return false;
  return InputCount() > 0;
}

bool SerialPort::Carrier() {
  if (!Opened() || !Running() || hungUp_) return false;
  if (modemLines_) {
    uint8_t lines = 0;
    return SerialModemStatus(device_, lines) && (lines & 0x80);
  }
  return true;  // until the worker sees the line hang up
}

void SerialPort::HangUp(Workers* w) {
  hungUp_ = true;
  MarkLineDown(w ? w : Running());
}

void SerialPort::Close() {
  if (KeepOpen || handle_ == -1) return;
  // What the door queued last (a goodbye screen) goes out before the line closes.
  FlushOutput(kCloseFlushMs);
  StopWorkers();
  if (device_ >= 0) SerialClose(device_);
  if (savedHandle_ >= 0 && savedHandle_ != device_) SerialClose(savedHandle_);
  device_ = handle_ = -1;
  hungUp_ = true;
  MarkLineDown(nullptr);
}

void SerialPort::PurgeOut() {
  if (Workers* w = Running()) {
    CommHold hold(w->OutLock);
    w->OutQueue.Clear();
    if (Opened()) SerialPurgeOutput(device_);
    w->OutRoom.Raise();
  }
}

void SerialPort::PurgeIn() {
  if (Workers* w = Running()) {
    CommHold hold(w->InLock);
    w->InQueue.Clear();
    if (Opened()) SerialPurgeInput(device_);
    UpdateInputReady(*w);
  }
}

void SerialPort::Resume(bool reopen) {
  if (!reopen) {
    Failed = !StartWorkers();
  } else if (portNumber_ != -1) {
    OpenPort(static_cast<uint8_t>(portNumber_));
  } else {
    OpenHandle(savedHandle_);
  }
}

void SerialPort::Drain(void (*idle)()) {
  QueuedPort::Drain(idle);
  // Then let the device send what it still holds, while the line is up.
  while (Opened() && SerialOutputWaiting(device_) > 0 && Carrier()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SerialPort::SetFlowControl(bool softOut, bool softIn, bool hard) {
  if (!Opened()) return;
  int error = 0;
  if (!SerialSetFlowControl(device_, softOut, softIn, hard, error)) {
    RecordError("Error setting up communications parameters: #", error);
  }
}

CommWorkerSet* SerialPort::NewWorkers() {
  auto* w = new Workers;
  w->Device = device_;
  w->ModemLines = modemLines_;
  w->LineGone = device_ < 0;
  w->OneWorker = true;
  w->ReaderName = "serial-worker";
  return w;
}

// The device is watched for a hang-up even while the input queue is full.
FdWatch SerialPort::InputWatch(CommWorkerSet& set) {
  auto& w = static_cast<Workers&>(set);
  if (w.LineGone) return {};
  CommHold hold(w.InLock);
  return {w.Device, w.InQueue.Free() > 0 ? kFdReadable : 0u};
}

FdWatch SerialPort::OutputWatch(CommWorkerSet& set) {
  auto& w = static_cast<Workers&>(set);
  return {w.LineGone ? -1 : w.Device, kFdWritable};
}

void SerialPort::ReadStep(CommWorkerSet& set, const WorkerWake& wake) {
  auto& w = static_cast<Workers&>(set);
  long got = 0;
  if (wake.readRequest || (wake.input & kFdReadable)) got = ReadPass(w);
  // A hung-up line may still hold input: it is read first, pass by pass.
  if (!w.LineGone && (wake.input & kFdGone) && got <= 0) {
    w.LineGone = true;
    w.WriterBlocked = false;
    HangUp(&w);
  }
}

int32_t SerialPort::WorkerWaitMs(CommWorkerSet& set) {
  return static_cast<Workers&>(set).ModemLines ? kCarrierCheckMs : kRequestWaitMs;
}

void SerialPort::WorkerQuiet(CommWorkerSet& set) {
  auto& w = static_cast<Workers&>(set);
  if (!w.ModemLines || w.LineGone) return;
  uint8_t lines = 0;
  if (SerialModemStatus(w.Device, lines) && !(lines & 0x80)) MarkLineDown(&w);
}

long SerialPort::ReadPass(Workers& w) {
  CommHold hold(w.InLock);
  // The request is taken whether or not the device holds input: the device
  // itself wakes the worker when input comes.
  w.ReadRequest.Lower();
  const int32_t room = w.InQueue.Free();
  if (room <= 0 || w.Device < 0) return 0;
  int error = 0;
  const long got = SerialRead(w.Device, w.InQueue.Scratch(), static_cast<size_t>(std::min(room, kReadMax)), error);
  if (got > 0) {
    w.InQueue.Put(static_cast<int32_t>(got), w.InQueue.Scratch());
    UpdateInputReady(w);
  }
  return got;
}

bool SerialPort::WritePass(Workers& w) {
  CommHold hold(w.OutLock);
  w.WriteRequest.Lower();
  const int32_t n = w.OutQueue.Get(false, w.OutQueue.Capacity(), w.OutQueue.Scratch());
  if (n == 0 || w.Device < 0) return false;
  int error = 0;
  const long put = SerialWrite(w.Device, w.OutQueue.Scratch(), static_cast<size_t>(n), error);
  if (put < 0) return SerialWouldBlock(error);
  w.OutQueue.Remove(static_cast<int32_t>(put));
  if (put > 0) w.OutRoom.Raise();
  return put < n;  // on a full pass the queue is empty: nothing more to wake for
}

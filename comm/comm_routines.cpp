#include "comm_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "comm_buffer.h"
#include "serial_port.h"
#include "socket.h"
#include "stdio_port.h"
#include "telnet_port.h"

CommPort* ActivePort = nullptr;
int32_t ActivePortKind = 0;

namespace {
// How long the end of the program waits for queued output to reach the line.
constexpr int32_t kExitFlushMs = 2000;

// Output gathered on the door's thread (see CommSendChar) until the door
// waits, reads or pauses. Only past this much does it go to the port before
// that: a whole screen leaves in one flush, not in pieces made while the
// rest of it is still being drawn.
constexpr size_t kGatherMax = 256 * 1024;
// A flush hands the port pieces of half its queue: the next piece fits
// while the sender still has the last one.
constexpr size_t kHandOverMax = static_cast<size_t>(CommBuffer::kPortCapacity) / 2;

struct Gathered {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kGatherMax]};
  std::unique_ptr<uint8_t[]> spare{new uint8_t[kGatherMax]};  // the one being handed over
  size_t size = 0;
  bool handing = false;
};
Gathered& Gathering() {
  static Gathered* g = new Gathered;  // used up to the very end of the process
  return *g;
}
bool gatherOn = false;
// CommHoldWakes(true) calls not yet ended by CommHoldWakes(false).
int wakeHolds = 0;

// A hold keeps one write's pieces to one wake of the sender. A flush inside
// a write (of a full gathering area) can be more than the port's queue
// holds: the sender must be woken for it, or the hand-over would wait for
// room that nobody makes. The hold is taken up again afterwards, also when the
// send ends the door.
class HoldLifted {
 public:
  HoldLifted() : port_(ActivePort), depth_(wakeHolds) {
    for (int i = 0; i < depth_; ++i) port_->HoldWakes(false);
  }
  ~HoldLifted() {
    for (int i = 0; i < depth_; ++i) port_->HoldWakes(true);
  }
  HoldLifted(const HoldLifted&) = delete;
  HoldLifted& operator=(const HoldLifted&) = delete;

 private:
  CommPort* port_;
  int depth_;
};

void (*sendWaitHook)() = nullptr;
bool inSendWaitHook = false;
// The hook ended the door from inside a send: the line takes nothing, so
// no later send waits for it either.
bool sendWaitEnded = false;

void HandOver(const uint8_t* data, size_t len) {
  std::optional<HoldLifted> lifted;
  if (wakeHolds > 0) lifted.emplace();
  while (len > 0) {
    const size_t n = len < kHandOverMax ? len : kHandOverMax;
    int32_t written = 0;
    ActivePort->SendBuf(data, static_cast<int32_t>(n), written);
    data += n;
    len -= n;
  }
}

// A door that ends right after its last screen would otherwise lose what
// was still queued: the workers end with the process.
void FinishOutput() {
  CommFlush();
  if (auto* port = dynamic_cast<QueuedPort*>(ActivePort)) port->FlushOutput(kExitFlushMs);
}

// The socket library's shutdown runs when the program ends, started or not.
const bool shutdownRegistered = [] {
  std::atexit(SocketLibraryShutdown);
  return true;
}();
}  // namespace

void CommCreate(int32_t kind) {
  (void)shutdownRegistered;
  ActivePortKind = kind;
  if (kind == 1) {
    ActivePort = new SerialPort();  // lives until the process ends
  } else if (kind == 2) {
    ActivePort = new TelnetPort();
  } else if (kind == 3) {
    ActivePort = new StdioPort();  // the caller on standard input and output
  } else if (kind == 4) {
    ActivePort = new TelnetPort(false);  // a socket whose telnet the BBS handles
  } else {
    return;
  }
  gatherOn = true;
  ActivePort->SetWorkerEntries(ReaderEntry, WriterEntry);
  static const bool flushRegistered = [] {
    std::atexit(FinishOutput);
    return true;
  }();
  (void)flushRegistered;
}

void CommUsePort(CommPort* port, int32_t kind, bool gather) {
  Gathering().size = 0;
  ActivePort = port;
  ActivePortKind = kind;
  gatherOn = gather;
  sendWaitEnded = false;
  wakeHolds = 0;
}

void CommFlush() {
  Gathered& g = Gathering();
  if (g.size == 0 || !ActivePort) return;
  const size_t n = g.size;
  g.size = 0;
  if (g.handing) {
    // From the wait hook, inside a hand-over of the spare area.
    HandOver(g.bytes.get(), n);
    return;
  }
  // Emptied first: a send that waits runs the wait hook, which may add the
  // kit's last words behind these bytes, or end the door from inside.
  g.bytes.swap(g.spare);
  g.handing = true;
  try {
    HandOver(g.spare.get(), n);
  } catch (...) {
    g.handing = false;
    throw;
  }
  g.handing = false;
}

size_t CommPending() { return Gathering().size; }

void CommSetSendWaitHook(void (*hook)()) { sendWaitHook = hook; }

bool CommSendWaitAllowed() { return !inSendWaitHook && !sendWaitEnded; }

void CommSendWaitStep() {
  if (!sendWaitHook || inSendWaitHook) return;
  inSendWaitHook = true;
  try {
    sendWaitHook();
  } catch (...) {
    inSendWaitHook = false;
    sendWaitEnded = true;
    throw;
  }
  inSendWaitHook = false;
}

void CommOpenHandle(int32_t handle) {
  if (ActivePort) ActivePort->OpenHandle(handle);
}
bool CommOpen(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
  return ActivePort && ActivePort->Open(port, baud, dataBits, parity, stopBits);
}
void CommSetDtr(bool state) {
  if (!ActivePort) return;
  CommFlush();
  ActivePort->SetDtr(state);
}
bool CommCharReady() {
  if (!ActivePort) return false;
  CommFlush();
  return ActivePort->CharReady();
}
bool CommCarrier() {
  if (!ActivePort) return false;
  CommFlush();
  return ActivePort->Carrier();
}
uint8_t CommReadChar() {
  if (!ActivePort) return 0;
  CommFlush();
  return ActivePort->ReadChar();
}
void CommSendChar(uint8_t ch) {
  if (!ActivePort) return;
  if (!gatherOn) {
    ActivePort->SendChar(ch);
    return;
  }
  Gathered& g = Gathering();
  if (g.size == kGatherMax) CommFlush();
  g.bytes[g.size++] = ch;
}
void CommSendBuf(const uint8_t* data, size_t len) {
  if (!ActivePort || len == 0) return;
  if (!gatherOn) {
    HandOver(data, len);
    return;
  }
  Gathered& g = Gathering();
  while (len > 0) {
    if (g.size == kGatherMax) CommFlush();
    const size_t n = std::min(len, kGatherMax - g.size);
    std::memcpy(g.bytes.get() + g.size, data, n);
    g.size += n;
    data += n;
    len -= n;
  }
}
void CommHoldWakes(bool hold) {
  if (!ActivePort) return;
  if (hold) {
    ++wakeHolds;
  } else if (wakeHolds > 0) {
    --wakeHolds;
  }
  ActivePort->HoldWakes(hold);
}
void CommClose() {
  if (!ActivePort) return;
  CommFlush();
  ActivePort->Close();
}
int CommInputWaitFd() {
  if (!ActivePort) return -1;
  CommFlush();
  return ActivePort->InputWaitFd();
}

// The workers are started with their worker set, which names its port; a
// start without one runs the loops of ActivePort. A serial port runs its one
// worker loop at either entry.
void ReaderEntry(void* param) {
  auto* set = static_cast<CommWorkerSetBase*>(param);
  CommPort* port = set ? set->Port : ActivePort;
  if (port) port->ReaderLoop(param);
}

void WriterEntry(void* param) {
  auto* set = static_cast<CommWorkerSetBase*>(param);
  CommPort* port = set ? set->Port : ActivePort;
  if (port) port->WriterLoop(param);
}

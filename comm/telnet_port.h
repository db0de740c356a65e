// CommPort kind 2: a connected TCP socket that the BBS hands over (door32.sys
// comm type 2). It announces that it will echo and send binary, answers the
// caller's option requests, takes IAC IAC as one 255 and doubles each 255 it
// sends. One worker thread moves the bytes both ways, as the serial port's
// does: a second thread would cost every hang-up its end too (0.1 ms of the
// door's exit, by interleaved runs), and the worker is seldom needed.
//
// The door's own thread does the common work itself, so that a key and its
// echo cost the caller no hand-over between threads: its sends go straight
// to the socket while the worker rests, and once it has asked for its wait
// descriptor the door receives on its own thread too (its key wait wakes for
// the socket through InputWaitFd). The worker takes over the sending when the
// socket is full and waits there for room; it receives only until the door
// first asks for input, and when the door asks it to (a full input queue).
// Idle costs nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "queued_port.h"
#include "telnet_filter.h"
#include "wait_set.h"

class TelnetPort : public QueuedPort {
 public:
  // Largest receive of one reader pass.
  static constexpr int32_t kReceiveMax = 1024;
  // Largest gather of one pass: the whole queue, in one send.
  static constexpr int32_t kGatherMax = CommBuffer::kPortCapacity;
  // Bytes owed to the wire (the second half of a cut 255 pair, option
  // replies behind it) are kept up to this bound; a caller that floods us
  // with option requests and reads nothing loses the replies beyond it.
  static constexpr size_t kCarryMax = 4096;
  // Room for what is owed plus a full output queue in which every byte is
  // 255 (doubled on the wire).
  static constexpr size_t kSendAreaSize = kCarryMax + 2 * CommBuffer::kPortCapacity;

  // Without telnet (a BBS that speaks it itself on the socket it hands
  // over) the port announces nothing, answers nothing and passes every
  // byte, 255 included, as it is.
  explicit TelnetPort(bool telnet = true);
  ~TelnetPort() override;

  void OpenHandle(int32_t handle) override;
  bool Open(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) override;
  bool OpenPort(uint8_t port) override;
  void GetBufferInfo(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override;
  void SetDtr(bool state) override;
  bool CharReady() override;
  bool Carrier() override;
  int32_t GetHandle() override { return socket_.load(); }
  void Close() override;
  void Resume(bool reopen) override;

  // Readable when input is queued, the line is down, or the socket has
  // something for the door to receive.
  int InputWaitFd() override;

 protected:
  // The one socket send of the writer and of the direct sends; tests
  // replace it to cut sends short where they want.
  virtual long WireSend(int fd, const uint8_t* data, size_t size, int& error);

 private:
  struct Workers : CommWorkerSet {
    int Socket = -1;
    std::unique_ptr<uint8_t[]> SendArea;
    TelnetFilter Filter;  // the reader's
    std::atomic<bool> SocketEnded{false};  // end of stream seen (set under InLock)
    // Serialises the writer's send with the reader's direct sends, and
    // guards Carry: bytes that must go out before anything else queued.
    CommMutex Wire;
    std::string Carry GUARDED_BY(Wire);
    // Held for a whole pass, by the writer or by the door's thread sending a
    // few bytes itself: passes share the gather area and must not overlap.
    CommMutex Pass;
  };

  CommWorkerSet* NewWorkers() override;
  FdWatch InputWatch(CommWorkerSet& set) override;
  FdWatch OutputWatch(CommWorkerSet& set) override;
  bool WriteStep(CommWorkerSet& set) override;
  void ReadStep(CommWorkerSet& set, const WorkerWake& wake) override;
  size_t OwedBytes(CommWorkerSet& set) override;
  void KickSender(CommWorkerSet& set) override;
  void PullInput() override;
  // A short command straight to the socket, behind any bytes owed to it.
  void DirectSend(Workers& w, const uint8_t* bytes, size_t size) EXCLUDES(w.Wire);
  enum class PassEnd { Done, Full, Failed };
  // One pass: gathers what is queued (under OutLock) and sends it. Full when
  // the socket took less than was ready for it, Failed when the line is
  // gone, with the send's `error` (the caller then calls LineGone, outside
  // every lock).
  PassEnd WritePass(Workers& w, int& error) REQUIRES(w.Pass) EXCLUDES(w.Wire, w.OutLock);
  void LineGone(Workers& w, int error);
  // `forDoor`: the door's own thread receives, and takes the input next;
  // the input descriptor is then raised only when the door asks for it.
  void ReadPass(Workers& w, bool socketReadable, bool forDoor = false) EXCLUDES(w.InLock);
  // The receive of a pass, under InLock; true when the line failed and the
  // workers are to end.
  bool ReceivePass(Workers& w, bool socketReadable, bool forDoor) EXCLUDES(w.InLock);
  static Workers& From(CommWorkerSet& set) { return static_cast<Workers&>(set); }
  Workers* Running() { return static_cast<Workers*>(set_); }

  const bool telnet_ = true;
  std::atomic<int> socket_{-1};
  std::atomic<bool> kickRead_{true};
  std::atomic<bool> connected_{true};
  // The reader watches the socket until the door first asks for its wait
  // descriptor; from then on the door receives by itself.
  std::atomic<bool> readerWatches_{true};
  // The door's thread only: when its last receive found nothing. The key and
  // carrier checks of one pass (microseconds apart) then ask the socket once;
  // what arrives meanwhile keeps the door's wait awake until it is received.
  std::chrono::steady_clock::time_point lastEmptyPull_{};
  static constexpr std::chrono::microseconds kPullAgainAfter{50};
  WaitSet waitSet_;
};

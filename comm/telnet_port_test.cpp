// TelnetPort on real sockets: a connected socket pair stands for the BBS's
// socket, and the test plays the caller's telnet client on the other end.
// With telnet off (for a BBS that handles telnet itself) bytes pass as they are.
#include "telnet_port.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm_routines.h"
#include "socket.h"
#include "testing/descriptor_io.h"
#include "testing/stop_record.h"

namespace {

using namespace commtest;

const Bytes kAnnouncements = {255, 251, 1, 255, 251, 0};

class TelnetTest : public testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    caller = sv[1];
  }
  void TearDown() override {
    port.reset();
    if (door >= 0) close(door);
    close(caller);
  }
  // Opens the port on the door's end and takes the announcements off the wire.
  void Open(TelnetPort* p = nullptr) {
    port.reset(p ? p : new TelnetPort);
    port->OpenHandle(door);
    ASSERT_FALSE(port->Failed);
    ASSERT_EQ(ReadN(caller, 6), kAnnouncements);
  }
  // Opens the port with telnet off, for a BBS that handles telnet itself.
  void OpenRaw() {
    port = std::make_unique<TelnetPort>(false);
    port->OpenHandle(door);
    ASSERT_FALSE(port->Failed);
  }
  // Waits until the door has n bytes of input, then takes them.
  Bytes Take(size_t n) {
    EXPECT_TRUE(Eventually([&] { return port->CharReady() && InputCount() >= n; }));
    Bytes out;
    while (out.size() < n && port->CharReady()) out.push_back(port->ReadChar());
    return out;
  }
  size_t InputCount() {
    int32_t inFree, outFree, inUsed, outUsed;
    port->GetBufferInfo(inFree, outFree, inUsed, outUsed);
    return static_cast<size_t>(inUsed);
  }
  // Writes the pieces one at a time, each received by the port on its own
  // before the next is written.
  template <std::size_t N>
  void WriteEachReceivedAlone(const Bytes (&pieces)[N]) {
    for (const Bytes& piece : pieces) {
      Write(caller, piece);
      ASSERT_TRUE(Eventually([&] {
        port->Carrier();
        return !SocketPollReadable(door);
      }));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Send(const Bytes& b) {
    int32_t written = 0;
    port->SendBuf(b.data(), static_cast<int32_t>(b.size()), written);
    ASSERT_EQ(written, static_cast<int32_t>(b.size()));
  }

  int door = -1, caller = -1;
  std::unique_ptr<TelnetPort> port;
};

TEST_F(TelnetTest, AnnouncesEchoThenBinaryFirstOnTheWire) {
  port.reset(new TelnetPort);
  port->OpenHandle(door);
  Send({'h', 'i'});
  EXPECT_EQ(ReadN(caller, 8), (Bytes{255, 251, 1, 255, 251, 0, 'h', 'i'}));
  EXPECT_EQ(port->GetBaud(), 115200);
  EXPECT_EQ(port->GetHandle(), door);
}

TEST_F(TelnetTest, NegotiatesWithoutEverAnsweringWhatChangesNothing) {
  Open();
  // In order, on one connection: each request and the reply it must get
  // (none where the request changes nothing, so no exchange can loop).
  struct {
    Bytes request, reply;
  } cases[] = {
      {{255, 253, 1}, {}},             // DO echo: already offered
      {{255, 254, 1}, {255, 252, 1}},  // DONT echo: off, acknowledged
      {{255, 254, 1}, {}},             // DONT echo again: already off
      {{255, 253, 1}, {255, 251, 1}},  // DO echo: on again
      {{255, 253, 0}, {}},             // DO binary: already offered
      {{255, 253, 3}, {255, 252, 3}},  // DO suppress-go-ahead: refused
      {{255, 253, 3}, {}},             // asked again: refused once only
      {{255, 254, 31}, {}},            // DONT for an option that is off
      {{255, 251, 31}, {255, 254, 31}},  // WILL window size: refused
      {{255, 251, 31}, {}},
      {{255, 252, 31}, {}},            // WONT: the door asked for nothing
      {{255, 251, 13}, {255, 254, 13}},
  };
  Bytes replies;
  for (auto& c : cases) {
    Write(caller, c.request);
    port->Carrier();
    replies.insert(replies.end(), c.reply.begin(), c.reply.end());
  }
  EXPECT_EQ(ReadN(caller, replies.size()), replies);
  EXPECT_TRUE(NothingMore(caller));
  EXPECT_EQ(InputCount(), 0u) << "commands are not data";
}

TEST_F(TelnetTest, OptionBytesAndSubNegotiationsNeverBecomeKeys) {
  Open();
  // IAC WILL 13 would be Enter, a window-size report of height 81 a 'Q',
  // a terminal-type report "ANSI" the keys A, N, S, I. Sent in pieces so
  // that commands are cut between receives at every awkward place.
  const Bytes pieces[] = {
      {'a', 255, 251},       {13, 'b', 255, 250, 31, 0, 80, 0},
      {81, 255},             {240, 'c', 255, 250, 24, 0, 'A', 'N', 'S', 'I', 255, 255, 255},
      {240, 255, 241, 'd'},  // NOP is two bytes
      {255, 250, 24, 'X', 255, 253, 'e'},  // an unended SB: IAC DO ends it
  };
  WriteEachReceivedAlone(pieces);
  EXPECT_EQ(Take(4), (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_FALSE(port->CharReady()) << "nothing of the commands is data";
  EXPECT_EQ(ReadN(caller, 6), (Bytes{255, 254, 13, 255, 252, 'e'}));
}

TEST_F(TelnetTest, FiltersInputAndDoublesOutput255) {
  Open();
  // IAC IAC is one 255.
  Write(caller, {'A', 255, 255, 'B', 'C'});
  EXPECT_EQ(Take(4), (Bytes{'A', 255, 'B', 'C'}));

  Send({65, 255, 66});
  EXPECT_EQ(ReadN(caller, 4), (Bytes{65, 255, 255, 66}));
  int32_t inFree, outFree, inUsed, outUsed;
  EXPECT_TRUE(Eventually([&] {
    port->GetBufferInfo(inFree, outFree, inUsed, outUsed);
    return outUsed == 0;
  }));
}

TEST_F(TelnetTest, CommandSplitAcrossReceivesIsHandledWhole) {
  Open();
  // IAC alone, then its command and option; then IAC alone, then IAC.
  const Bytes pieces[] = {{'x', 255}, {253}, {3, 'y'}, {255}, {255, 'z'}};
  WriteEachReceivedAlone(pieces);
  EXPECT_EQ(ReadN(caller, 3), (Bytes{255, 252, 3}));
  EXPECT_EQ(Take(4), (Bytes{'x', 'y', 255, 'z'}));
  EXPECT_TRUE(NothingMore(caller));
}

TEST_F(TelnetTest, PeerCloseDropsCarrierAndWakesTheKeyWait) {
  Open();
  EXPECT_TRUE(port->Carrier());
  Write(caller, {'q'});
  close(caller);
  caller = open("/dev/null", O_RDONLY);  // keeps TearDown simple
  // The key wait wakes without anyone polling.
  const int watched = port->InputWaitFd();
  ASSERT_TRUE(Readable(watched, kWaitMs));
  // What came before the close is kept, and the hang-up behind it is seen.
  EXPECT_TRUE(Eventually([&] { return port->CharReady(); }));
  EXPECT_EQ(port->ReadChar(), 'q');
  EXPECT_TRUE(Eventually([&] { return !port->Carrier(); }));
  EXPECT_NE(port->LastErrorText().find("Error in communications(1), #0 / "), std::string::npos);
  EXPECT_TRUE(Readable(watched, 0)) << "stays awake once the line is down";
}

// The names of this process's threads that are still there.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

bool WorkerThreadsGone() {
  for (const std::string& name : ThreadNames()) {
    if (name == "telnet-worker") return false;
  }
  return true;
}

TEST_F(TelnetTest, ResetLineEndsTheWorkerOnItsOwn) {
  Open();
  ASSERT_TRUE(Eventually([] { return !WorkerThreadsGone(); })) << "the worker names itself as it starts";
  port->InputWaitFd();  // the door receives by itself from here on
  // The caller goes while the door's output is still unread at its end:
  // the door's next receive finds the line reset, not ended.
  Send({'b', 'y', 'e'});
  ASSERT_TRUE(Eventually([&] { return Readable(caller, 0); }));
  close(caller);
  caller = open("/dev/null", O_RDONLY);  // keeps TearDown simple
  EXPECT_TRUE(Eventually([&] { return !port->Carrier(); }));
  // Without a stop from the door: a process that ends now has no worker
  // left to wake and wait for.
  EXPECT_TRUE(Eventually(WorkerThreadsGone));
}

TEST_F(TelnetTest, CarrierPollsWithoutInputKeepTheConnection) {
  Open();
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(port->Carrier());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(port->Carrier());
  EXPECT_EQ(port->LastErrorText(), "");
}

TEST_F(TelnetTest, FullQueueOf255GoesOutDoubledWithoutOverrun) {
  Open();
  // Stop the writer first so the whole queue fills before one pass takes it.
  port->StopWorkers();
  ASSERT_TRUE(port->StartWorkers());
  std::atomic<size_t> seen{0};
  std::atomic<bool> all255{true};
  std::thread reader([&] {
    for (Bytes b; seen < 2u * CommBuffer::kPortCapacity;) {
      b = ReadN(caller, 2u * CommBuffer::kPortCapacity - seen);
      if (b.empty()) break;
      for (uint8_t c : b) all255 = all255 && c == 255;
      seen += b.size();
    }
  });
  Bytes full(CommBuffer::kPortCapacity, 255);
  Send(full);
  reader.join();
  EXPECT_EQ(seen.load(), 2u * CommBuffer::kPortCapacity);
  EXPECT_TRUE(all255);
  EXPECT_TRUE(NothingMore(caller));
}

// Sends at most the next budget in `cuts` per call, then everything.
TEST_F(TelnetTest, RawNoAnnouncementsAndNoDoublingOnTheWayOut) {
  OpenRaw();
  EXPECT_TRUE(NothingMore(caller));
  for (uint8_t c : Bytes{65, 255, 66}) ASSERT_TRUE(port->SendChar(c));
  EXPECT_EQ(ReadN(caller, 3), (Bytes{65, 255, 66}));
  EXPECT_TRUE(NothingMore(caller));
}

TEST_F(TelnetTest, RawTelnetCommandsFromTheCallerAreDataAndGetNoReply) {
  OpenRaw();
  // A lone 255, a doubled one, and what would be IAC DO 1 under telnet.
  const Bytes typed = {65, 255, 66, 255, 255, 255, 253, 1};
  Write(caller, typed);
  EXPECT_EQ(Take(typed.size()), typed);
  EXPECT_FALSE(port->CharReady());
  EXPECT_TRUE(NothingMore(caller));
}

class CuttingPort : public TelnetPort {
 public:
  // The workers call WireSend: they must end before this part goes.
  ~CuttingPort() override { StopWorkers(); }
  std::vector<size_t> cuts;
  std::mutex lock;
 protected:
  long WireSend(int fd, const uint8_t* data, size_t size, int& error) override {
    size_t n = size;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!cuts.empty()) {
        n = std::min(size, cuts.front());
        cuts.erase(cuts.begin());
      }
    }
    return TelnetPort::WireSend(fd, data, n, error);
  }
};

TEST_F(TelnetTest, SendCutInsideDoubled255SendsThatByteWholeOnce) {
  auto* cutting = new CuttingPort;
  Open(cutting);
  {
    std::lock_guard<std::mutex> hold(cutting->lock);
    cutting->cuts = {2, 1};  // 'a', first half of 255 | second half | rest
  }
  Send({'a', 255, 'b', 255, 'c'});
  EXPECT_EQ(ReadN(caller, 7), (Bytes{'a', 255, 255, 'b', 255, 255, 'c'}));
  EXPECT_TRUE(NothingMore(caller));
}

TEST_F(TelnetTest, OptionReplyWaitsBehindOwedHalfOf255) {
  auto* cutting = new CuttingPort;
  Open(cutting);
  // Hold the writer's second send back: one byte now, nothing on the next try.
  {
    std::lock_guard<std::mutex> hold(cutting->lock);
    cutting->cuts = {1, 0, 0, 0};
  }
  Send({255});
  // The caller asks for an option while the second half is still owed.
  ASSERT_EQ(ReadN(caller, 1), (Bytes{255}));
  Write(caller, {255, 253, 3});
  port->Carrier();
  EXPECT_EQ(ReadN(caller, 4), (Bytes{255, 255, 252, 3}));
}

TEST_F(TelnetTest, HangUpClosesTheSocketAfterWhatWasQueued) {
  Open();
  Bytes last(20000, 'z');
  Send(last);
  port->SetDtr(false);
  EXPECT_EQ(ReadN(caller, last.size()), last);
  door = -1;  // closed by the port
  EXPECT_FALSE(port->Carrier());
  EXPECT_FALSE(port->CharReady());
  EXPECT_EQ(port->GetHandle(), -1);
  EXPECT_EQ(ReadN(caller, 1), Bytes{}) << "the caller sees the end of the stream";
  const int watched = port->InputWaitFd();
  EXPECT_TRUE(Readable(watched, 0));
}

TEST_F(TelnetTest, SecondOpenInTheProcessDoesNotFail) {
  Open();
  TelnetPort second;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  second.OpenHandle(sv[0]);
  EXPECT_FALSE(second.Failed);
  second.StopWorkers();
  close(sv[0]);
  close(sv[1]);
}

TEST_F(TelnetTest, StartStopProtocol) {
  TelnetPort never;
  never.StopWorkers();  // never started: nothing to do, no failure
  EXPECT_FALSE(never.WorkersActive());

  auto* recorded = new StopRecord<TelnetPort>;
  Open(recorded);
  EXPECT_FALSE(port->StartWorkers()) << "a second start makes nothing";
  for (int round = 0; round < 3; ++round) {
    recorded->ended.clear();
    port->StopWorkers();
    EXPECT_EQ(recorded->ended, (std::vector<bool>{true})) << "the worker ends on the stop, within its grace";
    EXPECT_FALSE(port->AbandonedWorker());
    EXPECT_FALSE(port->CharReady());
    ASSERT_TRUE(port->StartWorkers());
    // The fresh set moves bytes both ways.
    Send({'o', 'k'});
    EXPECT_EQ(ReadN(caller, 2), (Bytes{'o', 'k'}));
    Write(caller, {'g'});
    EXPECT_EQ(Take(1), Bytes{'g'});
  }
}

// A worker that does not look at its stop request.
std::atomic<bool> stubbornRelease{false};
std::atomic<bool> stubbornEnded{false};
void StubbornReader(void* param) {
  while (!stubbornRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still uses its set after the stop: it must not have been released.
  auto* set = static_cast<CommWorkerSet*>(static_cast<CommWorkerSetBase*>(param));
  CommHold hold(set->InLock);
  set->InQueue.Clear();
  set->ReadRequest.Lower();
  stubbornEnded = true;
}

TEST_F(TelnetTest, WorkerThatDoesNotEndIsLeftAloneWithItsObjects) {
  auto* recorded = new StopRecord<TelnetPort>;
  port.reset(recorded);
  port->SetWorkerEntries(StubbornReader, WriterEntry);
  port->OpenHandle(door);
  ASSERT_FALSE(port->Failed);
  port->StopWorkers();
  EXPECT_EQ(recorded->ended, (std::vector<bool>{false})) << "the worker's grace runs out";
  EXPECT_TRUE(port->AbandonedWorker());
  EXPECT_FALSE(port->WorkersActive());
  stubbornRelease = true;
  EXPECT_TRUE(Eventually([] { return stubbornEnded.load(); }));
}

}  // namespace

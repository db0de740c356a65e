// StdioPort over real descriptors: a pseudo-terminal (as BBS software that
// runs doors on one gives it) and pipes; the test plays the BBS's side.
#include "stdio_port.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "testing/descriptor_io.h"

namespace {

using namespace commtest;

// ASSERT_TRUE returns from this helper alone: a refused byte ends the sending, but the calling
// test runs on and fails again at its own comparison.
void Send(CommPort& port, const Bytes& b) {
  for (uint8_t c : b) ASSERT_TRUE(port.SendChar(c));
}

// Takes n bytes the way the door does: after CharReady.
Bytes Take(CommPort& port, size_t n) {
  // If Eventually gives up, the bytes taken so far are returned, so missing input shows as a
  // mismatch in the caller's comparison.
  Bytes got;
  while (got.size() < n && Eventually([&] { return port.CharReady(); })) got.push_back(port.ReadChar());
  return got;
}

const Bytes kEveryByte = [] {
  Bytes b;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}();

class StdioOnPty : public testing::Test {
 protected:
  void SetUp() override {
    // With no termios given, the terminal starts in its default line mode, echo and ICANON on; the
    // tests below rely on the port changing that.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    port = std::make_unique<StdioPort>(slave, slave);
    ASSERT_TRUE(port->OpenPort(0));
    ASSERT_FALSE(port->Failed);
  }
  void TearDown() override {
    // The port goes first, while its descriptors are still open: it does not own them, and its
    // workers may be using them until it is destroyed.
    port.reset();
    close(slave);
    if (master >= 0) close(master);
  }
  int master = -1, slave = -1;
  std::unique_ptr<StdioPort> port;
};

TEST_F(StdioOnPty, EveryBytePassesAsItIsBothWays) {
  // Raw mode: no echo, no CR/LF translation, no signal keys, 255 untouched.
  Write(master, kEveryByte);
  EXPECT_EQ(Take(*port, 256), kEveryByte);
  // A terminal still echoing would send the input back to the master, where it would be found
  // here.
  EXPECT_TRUE(NothingMore(master));
  Send(*port, kEveryByte);
  EXPECT_EQ(ReadN(master, 256), kEveryByte);
  EXPECT_TRUE(NothingMore(master));
  EXPECT_TRUE(port->Carrier());
}

TEST_F(StdioOnPty, TheTerminalGetsItsModeBackAtClose) {
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  port->Close();
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_FALSE(port->Carrier());
}

TEST_F(StdioOnPty, HangUpOfTheOtherSideDropsCarrierAndWakesTheDoor) {
  const int wake = port->InputWaitFd();
  ASSERT_GE(wake, 0);
  // Quiet before the hang-up, or the wake checked below would prove nothing.
  EXPECT_FALSE(Readable(wake, 50));
  close(master);
  master = -1;
  // The door, blocked on the wait descriptor, is woken by the hang-up itself.
  EXPECT_TRUE(Readable(wake, kWaitMs));
  EXPECT_TRUE(Eventually([&] { return !port->Carrier(); }));
}

TEST_F(StdioOnPty, DroppingDtrEndsTheConnection) {
  port->SetDtr(true);
  EXPECT_TRUE(port->Carrier());
  port->SetDtr(false);
  // Checked without waiting: carrier must already be down when SetDtr returns.
  EXPECT_FALSE(port->Carrier());
}

class StdioOnPipes : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    // The port reads in[0] and writes out[1]; the test keeps in[1] and out[0] as the caller's
    // ends.
    port = std::make_unique<StdioPort>(in[0], out[1]);
    ASSERT_TRUE(port->OpenPort(0));
  }
  void TearDown() override {
    port.reset();
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  std::unique_ptr<StdioPort> port;
};

TEST_F(StdioOnPipes, InputQueuedBeforeTheEndIsStillReadThenCarrierDrops) {
  Write(in[1], {'h', 'i'});
  // This was the only write end, so a read after the two bytes returns end of input.
  close(in[1]);
  in[1] = -1;
  EXPECT_EQ(Take(*port, 2), (Bytes{'h', 'i'}));
  EXPECT_TRUE(Eventually([&] { return !port->Carrier(); }));
  EXPECT_FALSE(port->CharReady());
}

TEST_F(StdioOnPipes, OutputToAClosedReaderDropsCarrierInsteadOfKillingTheDoor) {
  close(out[0]);
  out[0] = -1;
  port->SendChar('x');  // SIGPIPE would end the test program here
  EXPECT_TRUE(Eventually([&] { return !port->Carrier(); }));
}

TEST_F(StdioOnPipes, ABurstLargerThanOnePassArrivesWholeAndInOrder) {
  // 3 * 4096 + 17 = 12305 bytes, so at least four write passes are needed.
  Bytes burst(3 * StdioPort::kWriteMax + 17);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 7);
  // Draining runs beside SendBuf, so the test does not depend on the queue and the pipe holding
  // the whole burst. The thread borrows burst by reference and is joined before it goes.
  std::thread reader([&] { EXPECT_EQ(ReadN(out[0], burst.size()), burst); });
  int32_t written = 0;
  port->SendBuf(burst.data(), static_cast<int32_t>(burst.size()), written);
  EXPECT_EQ(written, static_cast<int32_t>(burst.size()));
  reader.join();
}

TEST(StdioPortOpen, ClosedDescriptorsFailTheOpen) {
  StdioPort port(-1, -1);
  EXPECT_FALSE(port.OpenPort(0));
  EXPECT_FALSE(port.Carrier());
  EXPECT_FALSE(port.LastErrorText().empty());
}

}  // namespace

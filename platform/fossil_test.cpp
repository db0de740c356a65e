#include "platform/fossil.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/fossil_transmit.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pty pair whose slave stands in for COM port 1.
class FossilPtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    setenv("CHALK_COM1", name, 1);
    fossil_ = MakeTtyFossil();
  }
  void TearDown() override {
    fossil_.reset();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    unsetenv("CHALK_COM1");
  }

  FossilRegs Call(uint8_t ah, uint8_t al = 0, uint16_t cx = 0) {
    FossilRegs r;
    r.SetAh(ah);
    r.SetAl(al);
    r.cx = cx;
    r.dx = 0;
    fossil_->Int14(r);
    return r;
  }

  std::string ReadMaster() {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    int wait = 2000;  // the first byte may take a while on a loaded machine
    while (poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      wait = 200;
    }
    return got;
  }

  int master_ = -1, slave_ = -1;
  std::unique_ptr<FossilDriver> fossil_;
};

TEST(ComDevicePath, EnvironmentNamesTheDeviceElseTtyS) {
  setenv("CHALK_COM3", "/dev/pts/77", 1);
  EXPECT_EQ(ComDevicePath(3), "/dev/pts/77");
  unsetenv("CHALK_COM3");
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyS2");
  EXPECT_EQ(ComDevicePath(1), "/dev/ttyS0");
}

TEST(TtyFossil, NoDeviceMeansNoDriver) {
  setenv("CHALK_COM1", "/nonexistent/tty", 1);
  auto f = MakeTtyFossil();
  FossilRegs r;
  r.SetAh(FossilFn::Init);
  f->Int14(r);
  EXPECT_NE(r.ax, FossilSignature);
  unsetenv("CHALK_COM1");
}

TEST_F(FossilPtyLine, InitSendReceiveAndStatus) {
  EXPECT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  // The line is raw: bytes pass unchanged, LF is not turned into CR LF.
  // What is sent goes out in one write at the next call (here the status poll).
  for (char c : std::string("A\r\n\x1b[0m\xB1")) Call(FossilFn::SendChar, static_cast<uint8_t>(c));
  FossilRegs s = Call(FossilFn::Status);
  EXPECT_EQ(ReadMaster(), "A\r\n\x1b[0m\xB1");
  EXPECT_EQ(s.Ah() & 0x01, 0);
  EXPECT_NE(s.Al() & 0x80, 0) << "a pty has carrier until it hangs up";

  ASSERT_EQ(write(master_, "xy", 2), 2);
  pollfd p{fossil_->WaitDescriptor(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  ASSERT_EQ(poll(&p, 1, 2000), 1) << "the wait descriptor wakes on input";
  EXPECT_EQ(Call(FossilFn::Status).Ah() & 0x01, 1);
  EXPECT_EQ(Call(FossilFn::ReceiveChar).Al(), 'x');
  EXPECT_EQ(Call(FossilFn::Status).Ah() & 0x01, 1);
  EXPECT_EQ(Call(FossilFn::ReceiveChar).Al(), 'y');
  EXPECT_EQ(Call(FossilFn::Status).Ah() & 0x01, 0);
}

// A caller whose modem stops taking data: the master side is never read.
struct StalledHookEnd {};
int stalledHookCalls = 0;
FossilDriver* stalledDriver = nullptr;

TEST_F(FossilPtyLine, ASendOnALineThatTakesNothingRunsTheWaitHookAndNeverWaitsForGood) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  stalledHookCalls = 0;
  stalledDriver = fossil_.get();
  // The kit's hook: its limit has passed, so it ends the door; what the
  // door says on its way out must not wait either.
  SetFossilSendWaitHook([] {
    ++stalledHookCalls;
    for (char c : std::string(8192, 'x')) {
      FossilRegs r;
      r.SetAh(FossilFn::SendChar);
      r.SetAl(static_cast<uint8_t>(c));
      stalledDriver->Int14(r);
    }
    throw StalledHookEnd{};
  });
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  try {
    for (int i = 0; i < 4 * 1024 * 1024; ++i) Call(FossilFn::SendChar, 'a');
  } catch (const StalledHookEnd&) {
    ended = true;
  }
  EXPECT_TRUE(ended) << "the line took 4 MB without a reader";
  EXPECT_EQ(stalledHookCalls, 1);
  // On the way out: sends drop what does not fit, and the flush gives up.
  for (int i = 0; i < 100000; ++i) Call(FossilFn::SendChar, 'b');
  Call(FossilFn::FlushOutput);
  Call(FossilFn::Deinit);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  SetFossilSendWaitHook(nullptr);
}

// Characters the line cannot take yet stay in the driver, which names the
// descriptor to wait on for room; once they have gone it names none.
TEST_F(FossilPtyLine, OutputWaitingForRoomNamesTheLineUntilItHasGone) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  EXPECT_EQ(fossil_->SendWaitDescriptor(), -1) << "nothing waits";
  // Fill the line from its other descriptor until it takes no more.
  ASSERT_EQ(fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK), 0);
  const std::string fill(4096, 'f');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = write(slave_, fill.data(), fill.size());
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  for (char c : std::string("waiting")) Call(FossilFn::SendChar, static_cast<uint8_t>(c));
  Call(FossilFn::Status);  // tries to send, and the line is full
  const int room = fossil_->SendWaitDescriptor();
  ASSERT_GE(room, 0);
  // The reader takes what filled the line; the line has room again.
  std::string got;
  while (got.size() < filled) {
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  pollfd p{room, POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  Call(FossilFn::Status);
  EXPECT_EQ(fossil_->SendWaitDescriptor(), -1) << "what waited has gone";
  EXPECT_EQ(ReadMaster(), "waiting");
}

TEST_F(FossilPtyLine, AHangUpWhileASendWaitsEndsTheWait) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  SetFossilSendWaitHook([] {
    static int step = 0;
    if (++step == 50) throw StalledHookEnd{};  // the hang-up alone must end the wait long before
  });
  std::thread hangUp([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    close(master_);
    master_ = -1;
  });
  bool hookEnded = false;
  try {
    for (int i = 0; i < 4 * 1024 * 1024; ++i) Call(FossilFn::SendChar, 'a');
  } catch (const StalledHookEnd&) {
    hookEnded = true;
  }
  hangUp.join();
  EXPECT_FALSE(hookEnded);
  EXPECT_EQ(Call(FossilFn::Status).Al() & 0x80, 0) << "no carrier after the hang-up";
  SetFossilSendWaitHook(nullptr);
}

TEST_F(FossilPtyLine, RateCallsSetTheLineSpeed) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  struct Case {
    uint8_t ah, al;
    uint16_t cx;
    speed_t want;
  } cases[] = {
      {FossilFn::SetRate, 0x43, 0, B300},    {FossilFn::SetRate, 0xA3, 0, B2400},
      {FossilFn::SetRate, 0x03, 0, B19200},  {FossilFn::SetRate, 0x23, 0, B38400},
      {FossilFn::ExtendedLineControl, 0, 0x0382, B57600},
      {FossilFn::ExtendedLineControl, 0, 0x0384, B115200},
  };
  for (const auto& c : cases) {
    Call(c.ah, c.al, c.cx);
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.want) << "AH " << int(c.ah) << " AL " << int(c.al);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
  }
}

TEST_F(FossilPtyLine, HangUpDropsCarrier) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  close(master_);
  master_ = -1;
  EXPECT_EQ(Call(FossilFn::Status).Al() & 0x80, 0);
  // Sending to a line that is gone returns instead of waiting for good.
  Call(FossilFn::SendChar, 'z');
  EXPECT_EQ(fossil_->WaitDescriptor(), -1);
}

TEST_F(FossilPtyLine, LoweringDtrEndsThePtyConnection) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  close(slave_);  // only the driver holds the slave now
  slave_ = -1;
  Call(FossilFn::Dtr, 0);
  EXPECT_EQ(Call(FossilFn::Status).Al() & 0x80, 0);
  pollfd p{master_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_TRUE(p.revents & POLLHUP) << "the caller's side sees the hang-up";
}

// The driver for a caller on the door's own standard input and output,
// here a pseudo-terminal as BBS software gives it.
class StdioFossilLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    fossil_ = MakeStdioFossil(slave_, slave_);
  }
  void TearDown() override {
    fossil_.reset();
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  FossilRegs Call(uint8_t ah, uint8_t al = 0) {
    FossilRegs r;
    r.SetAh(ah);
    r.SetAl(al);
    r.dx = 5;  // any port: there is only the one line
    fossil_->Int14(r);
    return r;
  }
  bool Carrier() { return (Call(FossilFn::Status).Al() & 0x80) != 0; }
  std::string ReadMaster(size_t want) {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    while (got.size() < want && poll(&p, 1, 5000) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int master_ = -1, slave_ = -1;
  std::unique_ptr<FossilDriver> fossil_;
};

TEST_F(StdioFossilLine, BytesPassRawBothWaysAndTheModeComesBack) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  for (uint8_t c : std::string("A\r\n\xff")) Call(FossilFn::SendChar, c);
  Call(FossilFn::Status);  // sent characters go out at the next other call
  EXPECT_EQ(ReadMaster(4), "A\r\n\xff");
  ASSERT_EQ(write(master_, "\x03\r", 2), 2);  // Ctrl-C is a key, not a signal; CR stays CR
  pollfd s{slave_, POLLIN, 0};
  ASSERT_GT(poll(&s, 1, 5000), 0);
  std::string keys;
  for (int i = 0; i < 2; ++i) {
    FossilRegs r = Call(FossilFn::Status);
    for (int tries = 0; !(r.Ah() & 0x01) && tries < 5000; ++tries) {
      poll(nullptr, 0, 1);
      r = Call(FossilFn::Status);
    }
    keys += static_cast<char>(Call(FossilFn::ReceiveChar).Al());
  }
  EXPECT_EQ(keys, "\x03\r");
  EXPECT_TRUE(Carrier());
  Call(FossilFn::Deinit);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
}

TEST_F(StdioFossilLine, DroppedDtrOrAHangUpEndsTheCarrier) {
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  EXPECT_TRUE(Carrier());
  Call(FossilFn::Dtr, 0);
  EXPECT_FALSE(Carrier());

  fossil_ = MakeStdioFossil(slave_, slave_);
  ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
  EXPECT_TRUE(Carrier());
  EXPECT_NE(fossil_->WaitDescriptor(), -1);
  close(master_);
  master_ = -1;
  EXPECT_FALSE(Carrier());
  EXPECT_EQ(fossil_->WaitDescriptor(), -1);
  Call(FossilFn::SendChar, 'x');  // returns: nothing waits past a hang-up
}

// Whatever call ends a run of sends, what was sent reaches the caller
// whole and in order: more than the transmit buffer holds, sent a
// character at a time and in blocks.
TEST_F(StdioFossilLine, EverySentByteArrivesInOrderWhicheverCallFollows) {
  std::string text;
  for (size_t i = 0; text.size() < FossilTransmit::kCapacity * 2 + 100; ++i) text += "\x1b[1;3" + std::to_string(i % 8) + "m#";
  for (uint8_t after : {FossilFn::Status, FossilFn::ReceiveChar, FossilFn::FlushOutput, FossilFn::Deinit,
                        FossilFn::Dtr}) {
    fossil_ = MakeStdioFossil(slave_, slave_);
    ASSERT_EQ(Call(FossilFn::Init).ax, FossilSignature);
    std::string got;
    std::thread reader([&] { got = ReadMaster(text.size()); });  // the pty holds less than the text
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t split = FossilTransmit::kCapacity - 7;  // the second block finds the buffer nearly full
    for (size_t i = 0; i < 100; ++i) Call(FossilFn::SendChar, bytes[i]);
    fossil_->SendBlock(bytes + 100, split - 100);
    fossil_->SendBlock(bytes + split, text.size() - split - 10);
    for (size_t i = text.size() - 10; i < text.size(); ++i) Call(FossilFn::SendChar, bytes[i]);
    Call(after, 0);  // Dtr with AL 0: the hang-up
    reader.join();
    EXPECT_EQ(got, text) << "followed by AH " << int(after);
  }
}

TEST(StdioFossil, ClosedDescriptorsMeanNoDriver) {
  auto f = MakeStdioFossil(-1, -1);
  FossilRegs r;
  r.SetAh(FossilFn::Init);
  f->Int14(r);
  EXPECT_NE(r.ax, FossilSignature);
}

}  // namespace

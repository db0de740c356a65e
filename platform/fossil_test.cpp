#include "platform/fossil.h"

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
  for (char c : std::string("A\r\n\x1b[0m\xB1")) Call(FossilFn::SendChar, static_cast<uint8_t>(c));
  EXPECT_EQ(ReadMaster(), "A\r\n\x1b[0m\xB1");

  FossilRegs s = Call(FossilFn::Status);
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

}  // namespace

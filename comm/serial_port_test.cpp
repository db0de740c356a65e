// SerialPort on pseudo-terminal pairs: the port drives the slave side as its
// device, and the test plays the modem on the master side.
#include "serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "serial.h"
#include "testing/descriptor_io.h"
#include "testing/stop_record.h"

namespace {

using namespace commtest;

// Checks the port number lookup, the termios mapping and the open port from both ends of the line.
// The fixture points CHALK_COM3 at the slave's path, so Open(3, ...) reaches the pseudo-terminal
// through the ordinary lookup. Bytes written to the master pass through the port's worker into the
// input queue, where Take collects them; Send goes the other way and the test reads the master.
// The worker runs on its own thread, so a test waits for its effects instead of expecting them at
// once.
class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath = ptsname(master);
    setenv("CHALK_COM3", slavePath.c_str(), 1);
  }
  // The port goes first, so its worker stops while the master is still open and sees no hang-up on
  // the way out. The master is -1 when a test has closed it itself.
  void TearDown() override {
    port.reset();
    if (master >= 0) close(master);
    unsetenv("CHALK_COM3");
  }
  void OpenCom3(int32_t baud = 38400) {
    port = std::make_unique<SerialPort>();
    ASSERT_TRUE(port->Open(3, baud, 8, 'N', 1)) << port->LastErrorText();
    // Open reports only whether the device opened; Failed tells whether the worker started.
    ASSERT_FALSE(port->Failed);
  }
  termios Line() {
    termios t{};
    EXPECT_EQ(tcgetattr(port->GetHandle(), &t), 0);
    return t;
  }
  // Stops at n bytes and leaves later ones queued. A failed wait does not end the test, so the
  // caller's comparison still shows what did arrive.
  Bytes Take(size_t n) {
    Bytes out;
    EXPECT_TRUE(Eventually([&] {
      while (out.size() < n && port->CharReady()) out.push_back(port->ReadChar());
      return out.size() == n;
    }));
    return out;
  }
  // A full count means the bytes were queued, not that the line has taken them.
  void Send(const Bytes& b) {
    int32_t written = 0;
    port->SendBuf(b.data(), static_cast<int32_t>(b.size()), written);
    ASSERT_EQ(written, static_cast<int32_t>(b.size()));
  }

  int master = -1;
  std::string slavePath;
  std::unique_ptr<SerialPort> port;
};

// COM numbers count from 1 and ttyS numbers from 0, so 3 gives ttyS2. A CHALK_COM variable
// overrides that, hence the unset before the default is checked.
TEST(SerialDevice, PortNumberNamesTheDevice) {
  unsetenv("CHALK_COM12");
  EXPECT_EQ(SerialDevicePath(3), "/dev/ttyS2");
  EXPECT_EQ(SerialDevicePath(12), "/dev/ttyS11");
  setenv("CHALK_COM12", "/dev/pts/9", 1);
  EXPECT_EQ(SerialDevicePath(12), "/dev/pts/9");
  unsetenv("CHALK_COM12");
}

TEST(SerialDevice, OpeningAMissingPortFails) {
  setenv("CHALK_COM7", "/nonexistent/tty", 1);
  SerialPort port;
  EXPECT_FALSE(port.Open(7, 19200, 8, 'N', 1));
  // Open still calls SetLine after the failure; it returns early without a device, so this text is
  // not overwritten.
  EXPECT_EQ(port.LastErrorText(), "Unable to open communications port");
  EXPECT_EQ(port.GetHandle(), -1);
  EXPECT_FALSE(port.Carrier());
  EXPECT_FALSE(port.CharReady());
  unsetenv("CHALK_COM7");
}

TEST(SerialLine, SettingsMapOntoTermios) {
  struct Case {
    int32_t baud;
    char parity;
    uint8_t dataBits;
    speed_t speed;
    tcflag_t parityBits;  // of PARENB | PARODD | CMSPAR
    tcflag_t size;
  } cases[] = {
      {11520, 'N', 8, B115200, 0, CS8},  // 11520 stands for 115200
      {-1, 'N', 8, B1200, 0, CS8},       // negative keeps the rate
      {2400, 'E', 7, B2400, PARENB, CS7},
      {2400, 'O', 8, B2400, PARENB | PARODD, CS8},
      {2400, 'M', 8, B2400, PARENB | PARODD | CMSPAR, CS8},
      {2400, 'S', 8, B2400, 0, CS8},  // space is not offered: none
      {2400, 'x', 8, B2400, 0, CS8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.baud) + c.parity);
    termios t{};
    // The starting state is the opposite of what most checks expect, so a flag left untouched
    // shows up. B1200 is the rate that the -1 row must keep.
    cfsetospeed(&t, B1200);
    t.c_cflag |= CSTOPB | PARENB | CLOCAL;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    EXPECT_TRUE(SerialLineTermios(t, c.baud, c.parity, c.dataBits));
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "always one stop bit";
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "modem control is the device's own";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
  termios t{};
  EXPECT_FALSE(SerialLineTermios(t, 12345, 'N', 8)) << "no such rate";
}

TEST_F(SerialTest, LineSettingsReachTheDevice) {
  OpenCom3(9600);
  EXPECT_EQ(port->GetBaud(), 9600);
  port->SetLine(11520, 'N', 8, 2);
  EXPECT_EQ(port->GetBaud(), 115200);
  EXPECT_EQ(Line().c_cflag & CSTOPB, 0u);
  port->SetLine(-1, 'N', 8, 1);
  EXPECT_EQ(port->GetBaud(), 115200);
  EXPECT_EQ(Line().c_lflag & (ICANON | ECHO | ISIG), 0u);
  port->SetFlowControl(false, false, true);
  EXPECT_NE(Line().c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(Line().c_iflag & (IXON | IXOFF), 0u);
  port->SetLine(12345, 'N', 8, 1);
  // 22 is EINVAL on Linux. Only the start of the text is compared, since the wording after the
  // slash belongs to the system.
  EXPECT_EQ(port->LastErrorText().rfind("Error setting up communications parameters: #22 / ", 0), 0u);
}

TEST_F(SerialTest, MovesBytesBothWays) {
  OpenCom3();
  EXPECT_TRUE(port->Carrier());
  // A tty in cooked mode could translate the carriage return here or the newline sent below; both
  // must pass unchanged.
  const uint8_t in[] = {'A', 0, 255, '\r', 'z'};
  ASSERT_EQ(write(master, in, sizeof in), 5);
  EXPECT_EQ(Take(5), Bytes(in, in + 5));
  Send({'o', 255, 0, '\n'});
  EXPECT_EQ(ReadN(master, 4), (Bytes{'o', 255, 0, '\n'}));
}

TEST_F(SerialTest, InputWakesTheKeyWait) {
  OpenCom3();
  const int watched = port->InputWaitFd();
  EXPECT_FALSE(Readable(watched, 0));
  ASSERT_EQ(write(master, "k", 1), 1);
  // Nobody asks the port; the worker takes the byte in on its own.
  ASSERT_TRUE(Readable(watched, kWaitMs));
  EXPECT_TRUE(port->CharReady());
  EXPECT_EQ(port->ReadChar(), 'k');
  EXPECT_FALSE(Readable(watched, 0));
}

TEST_F(SerialTest, HangUpDropsCarrier) {
  OpenCom3();
  ASSERT_TRUE(port->Carrier());
  close(master);
  // Keeps TearDown from closing a descriptor number that may be in use again.
  master = -1;
  const int watched = port->InputWaitFd();
  ASSERT_TRUE(Readable(watched, kWaitMs));
  // HangUp sets hungUp_ before it marks the line down, so carrier is already gone when the
  // descriptor wakes.
  EXPECT_FALSE(port->Carrier());
}

TEST_F(SerialTest, DroppingDtrEndsTheConnection) {
  OpenCom3();
  port->SetDtr(false);
  EXPECT_FALSE(port->Carrier());
  const int watched = port->InputWaitFd();
  // A pseudo-terminal has no modem lines, so SetDtr hangs up within the call and no waiting time
  // is needed.
  EXPECT_TRUE(Readable(watched, 0));
  port->Close();
  EXPECT_FALSE(port->Carrier());
  EXPECT_EQ(port->GetHandle(), -1);
}

TEST_F(SerialTest, OutputTheLineCannotTakeYetStaysQueuedAndGoesOnceInOrder) {
  OpenCom3();
  // Far more than the pty holds: writes stop part-way while the test reads nothing.
  constexpr size_t kTotal = 256 * 1024;
  Bytes all(kTotal);
  // The i / 251 term breaks the 256-byte repeat of i * 7: byte 0 is 0 but byte 256 is 1792 + 1,
  // which is 1 in eight bits. A lost or repeated block therefore shows.
  for (size_t i = 0; i < kTotal; ++i) all[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // Sends 262 pieces of 1000 bytes and one of 144. It needs its own thread, because room in the
  // queue may come only once the master is read.
  std::thread sender([&] {
    for (size_t off = 0; off < kTotal; off += 1000) {
      const size_t n = std::min<size_t>(1000, kTotal - off);
      int32_t written = 0;
      port->SendBuf(all.data() + off, static_cast<int32_t>(n), written);
      ASSERT_EQ(written, static_cast<int32_t>(n));
    }
  });
  // Input still flows while the output waits for the line.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(write(master, "i", 1), 1);
  EXPECT_EQ(Take(1), Bytes{'i'});
  // Reading comes before the join; the other way round, the join could wait for a sender that is
  // itself waiting for room.
  EXPECT_EQ(ReadN(master, kTotal), all);
  sender.join();
  EXPECT_TRUE(NothingMore(master, 50)) << "nothing sent twice";
}

TEST_F(SerialTest, CloseSendsWhatWasQueuedFirst) {
  OpenCom3();
  Bytes last(3000, 'z');
  Send(last);
  // Nobody reads the master until Close returns, so the 3000 bytes must fit in what the
  // pseudo-terminal holds.
  port->Close();
  EXPECT_EQ(ReadN(master, last.size()), last);
}

TEST_F(SerialTest, AdoptsAnInheritedTtyAndResumesIt) {
  const int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const int flags = fcntl(fd, F_GETFL);
  port = std::make_unique<SerialPort>();
  port->OpenHandle(fd);
  ASSERT_FALSE(port->Failed);
  EXPECT_EQ(port->GetHandle(), fd);
  // With no port number, Resume(true) would adopt the saved handle again instead of opening a
  // port.
  EXPECT_EQ(port->PortNumber(), -1);
  EXPECT_EQ(fcntl(fd, F_GETFL), flags) << "the BBS's descriptor keeps its own flags";
  Send({'h'});
  EXPECT_EQ(ReadN(master, 1), Bytes{'h'});

  port->Suspend(false);
  EXPECT_FALSE(port->WorkersActive());
  // Without reopening, only the worker starts again, on the same device.
  port->Resume(false);
  ASSERT_TRUE(port->WorkersActive());
  ASSERT_EQ(write(master, "r", 1), 1);
  EXPECT_EQ(Take(1), Bytes{'r'});
  // Close also closes the inherited descriptor, so the test must not close fd itself.
  port->Close();
}

TEST_F(SerialTest, StopThenStartAgain) {
  // The port owns the object; this pointer only reaches the record and is valid until the port is
  // reset.
  auto* recorded = new StopRecord<SerialPort>;
  port.reset(recorded);
  ASSERT_TRUE(port->Open(3, 38400, 8, 'N', 1)) << port->LastErrorText();
  // Open has already started the worker, and a second start is refused.
  EXPECT_FALSE(port->StartWorkers());
  for (int round = 0; round < 2; ++round) {
    // Leaves only this round's stop in the record, so exactly one entry is expected below.
    recorded->ended.clear();
    port->StopWorkers();
    EXPECT_EQ(recorded->ended, std::vector<bool>{true}) << "the one worker ends on the stop, within its grace";
    EXPECT_FALSE(port->AbandonedWorker());
    ASSERT_TRUE(port->StartWorkers());
    ASSERT_EQ(write(master, "s", 1), 1);
    EXPECT_EQ(Take(1), Bytes{'s'});
  }
}

}  // namespace

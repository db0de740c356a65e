// How the kit's output reaches the caller: what one key produces leaves in
// one send, and a caller whose line stops taking output (a real socket whose
// far end never reads) cannot hold the door past its limits or its hang-up.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "comm_buffer.h"
#include "kit_test_fixture.h"
#include "telnet_port.h"

namespace {

using SendTest = KitTest;

TEST_F(SendTest, EachKeysWholeEchoLeavesInOneSendAtTheNextKeyWait) {
  port.Install(2, true);
  port.Feed("ab\b\r");
  std::string text;
  ASSERT_EQ(Run([&] { text = DoorReadLine("", 10, true); }), -1);
  EXPECT_EQ(text, "a");
  // The field first, then one send per key, each of them whole: the
  // backspace's "\b \b" with the redraw after it, and the colours and line
  // end of the finished field in the last one (sent at the close below).
  ASSERT_EQ(port.sends.size(), 4u) << port.sent;
  EXPECT_EQ(port.sends[1], "a");
  EXPECT_EQ(port.sends[2], "b");
  EXPECT_EQ(port.sends[3].substr(0, 3), "\b \b");
  CommFlush();
  ASSERT_EQ(port.sends.size(), 5u);
  EXPECT_NE(port.sends[4].find("\r\n"), std::string::npos);
  // The bytes are those the door wrote, in order, whatever the pieces.
  std::string joined;
  for (const std::string& s : port.sends) joined += s;
  EXPECT_EQ(joined, port.sent);
}

TEST_F(SendTest, AScreenLeavesInLargePieces) {
  port.Install(2, true);
  for (int i = 0; i < 2000; ++i) DoorWriteLn("|07one |15line |09of the wall");
  // Nothing leaves while the screen is still being drawn: its first byte
  // goes with its last, when the door next waits.
  EXPECT_TRUE(port.sends.empty()) << port.sends.size() << " sends before the flush";
  CommFlush();
  EXPECT_LE(port.sends.size(), port.sent.size() / (CommBuffer::kPortCapacity / 2) + 1);
  EXPECT_GT(port.sent.size(), 50000u);
}

// The door's end of a socket pair whose caller end is never read: small
// buffers on both, so the line is full after a few kilobytes.
class StalledCallerTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    door = sv[0];
    caller = sv[1];
    telnet.OpenHandle(door);
    ASSERT_FALSE(telnet.Failed);
    CommUsePort(&telnet, 2, true);
  }
  void TearDown() override {
    CommUsePort(nullptr, 0);
    if (caller >= 0) close(caller);
    KitTest::TearDown();
  }
  // Runs `body` on a thread of its own; its exit code, or -2 when it had not
  // ended after `seconds` (the caller then hangs up so that it can end).
  int RunFor(const std::function<void()>& body, int seconds) {
    auto done = std::async(std::launch::async, [&] { return Run(body); });
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return done.get();
    close(caller);
    caller = -1;
    done.wait();
    return -2;
  }
  std::string Screen() {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += console().RowText(row) + "\n";
    return all;
  }
  void ManyScreens() {
    for (int i = 0; i < 100000; ++i) DoorWriteLn("|07a screen line the caller never reads");
  }

  TelnetPort telnet;
  int door = -1, caller = -1;
};

TEST_F(StalledCallerTest, TheTimeAndInactivityLimitsStillEndTheDoor) {
  struct Case {
    const char* what;
    int32_t timeLimit, inactivityMinutes;
    const char* message;
  };
  for (const Case& c : {Case{"time limit", 1, 5, "time's up"}, Case{"inactivity", 60, 1, "nactivity"}}) {
    SCOPED_TRACE(c.what);
    Session.TimeLimit = c.timeLimit;
    Session.InactivityMinutes = c.inactivityMinutes;
    Session.StartTime = Session.LastKeyTime = DoorNow();
    console().Reset();
    // The limit passes while the door is still writing its screens.
    clock.Advance(61 * 1000);
    EXPECT_EQ(RunFor([&] { ManyScreens(); }, 20), 0);
    EXPECT_NE(Screen().find(c.message), std::string::npos) << "shown on the local screen";
    CommUsePort(&telnet, 2, true);  // a fresh start for the next case
  }
}

TEST_F(StalledCallerTest, AHangUpWithOutputQueuedEndsTheWritingAtOnce) {
  auto writing = std::async(std::launch::async, [&] { return Run([&] { ManyScreens(); }); });
  // Let the line fill up and the door wait for room, then hang up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(writing.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the line never filled";
  const auto hungUp = std::chrono::steady_clock::now();
  close(caller);
  caller = -1;
  ASSERT_EQ(writing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(writing.get(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, std::chrono::seconds(10));
  EXPECT_FALSE(CommCarrier());
}

// One write larger than the gathering area and the port's queue together,
// to a caller who reads everything: it all arrives, in order, and the door
// goes on. A write holds the sender's wakes, so a hand-over inside it must
// not wait for room only the sender can make.
TEST_F(StalledCallerTest, OneWriteLargerThanEveryBufferReachesAReadingCaller) {
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i) text += "row " + std::to_string(i) + " of a very long write\r\n";
  text += "END";
  auto reading = std::async(std::launch::async, [fd = caller, &text] {
    std::string got;
    char buf[65536];
    while (got.size() < text.size() || got.compare(got.size() - 3, 3, "END") != 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;  // nothing more is coming
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  });
  EXPECT_EQ(RunFor([&] {
              DoorWrite(text);
              CommFlush();
              telnet.FlushOutput(10000);
            }, 20), -1);
  const std::string got = reading.get();
  ASSERT_GE(got.size(), text.size());
  EXPECT_TRUE(got.compare(got.size() - text.size(), text.size(), text) == 0);
}

}  // namespace

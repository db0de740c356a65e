// The keyboard and the mirror on a real pseudo-terminal, and the terminal
// given back at the ends of a program.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/console_mirror.h"
#include "platform/keyboard_tty.h"
#include "platform/terminal.h"

namespace {

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
  }
  void TearDown() override {
    close(slave);
    close(master);
  }
  void Type(std::string_view bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Keys as they come, waiting (generously) for as many as expected.
  std::string Keys(TtyKeyboard& kb, size_t count) {
    std::string got;
    for (int i = 0; i < 500 && got.size() < count; ++i) {
      while (kb.KeyPressed()) got += static_cast<char>(kb.ReadKey());
      if (got.size() >= count) break;
      pollfd p{slave, POLLIN, 0};
      poll(&p, 1, 10);
    }
    return got;
  }
  std::string ReadMaster() {
    std::string out;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool Canonical() {
    termios t{};
    tcgetattr(slave, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  int master = -1, slave = -1;
};

TEST_F(PtyTest, RawKeysAreDecoded) {
  TtyKeyboard kb(slave);
  ASSERT_TRUE(kb.EnterRaw());
  EXPECT_FALSE(Canonical());
  Type("\x1b[Aa\r\x1b[6~\x1bz");
  EXPECT_EQ(Keys(kb, 8), std::string("\0H" "a\r" "\0Q" "\0,", 8));
  // A lone ESC becomes the ESC key after the short delay.
  Type("\x1b");
  EXPECT_EQ(Keys(kb, 1), "\x1b");
  kb.LeaveRaw();
  EXPECT_TRUE(Canonical());
}

TEST_F(PtyTest, LineInputUsesTheTerminalsLineEditing) {
  TtyKeyboard kb(slave);
  ASSERT_TRUE(kb.EnterRaw());
  // Typed once the prompt is up, and typed ahead while still raw.
  EXPECT_EQ(kb.ReadLine([&] { Type("Bob\x7f" "b\n"); }), "Bob");
  EXPECT_FALSE(Canonical());
  Type("Ann\x7f" "n\n");
  EXPECT_EQ(kb.ReadLine(nullptr), "Ann");
  EXPECT_FALSE(Canonical());  // raw again afterwards
  kb.LeaveRaw();
}

TEST_F(PtyTest, MirrorShowsTheModel) {
  ConsoleModel c;
  c.Reset();
  c.SetAttr(0x1F);
  c.Write("\xC9\xCD hi");
  TerminalMirror mirror(slave);
  mirror.Show(c);
  mirror.Release();
  const std::string shown = ReadMaster();
  EXPECT_NE(shown.find("\x1b[0;97;44m\u2554\u2550 hi"), std::string::npos);
  EXPECT_NE(shown.find("\x1b[?7h"), std::string::npos);
}

TEST_F(PtyTest, HeldOutputComesWithTheReleaseInOrder) {
  ConsoleModel c;
  c.Reset();
  c.Write("before");
  TerminalMirror mirror(slave);
  TerminalMirror twin(-1);  // the same redraws, unheld, to compare with
  mirror.Show(c);
  twin.Render(c);
  ReadMaster();
  mirror.Hold();
  c.Write(" after");
  mirror.Show(c);
  mirror.Beep();
  EXPECT_EQ(ReadMaster(), "");
  mirror.Release();
  EXPECT_EQ(ReadMaster(), twin.Render(c) + "\a\x1b[0m\x1b[?7h\x1b[?25h");
  // Released is released: later output is written at once again.
  mirror.Beep();
  EXPECT_EQ(ReadMaster(), "\a");
}

// Runs `end` in a child whose standard input and output are the pty, after
// attaching the terminal; gives the child's wait status.
template <typename End>
int RunAttached(int slave, End end) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    AttachTerminal();
    LocalConsole().Write("x");
    end();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(PtyTest, TerminalIsGivenBackAtEveryEnd) {
  int status = RunAttached(slave, [] { std::exit(4); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4);
  EXPECT_TRUE(Canonical());
  status = RunAttached(slave, [] { std::raise(SIGTERM); });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(Canonical());
  const std::string shown = ReadMaster();
  EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos);
}

}  // namespace

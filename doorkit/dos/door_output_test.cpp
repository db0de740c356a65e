/*
 * Checks what the output routines send to the caller, byte for byte, and what the local console
 * shows for it. The session's colours, ANSI flag and local mode are globals that steer these
 * routines, so a test sets them first. Reading the sent bytes also empties them, so each check
 * sees one step.
 */
#include <functional>

#include "kit_test_fixture.h"

namespace {

using DosOutputEngine = DosKitTest;

TEST_F(DosOutputEngine, RemoteBytesOfColoursCodesAndCursor) {
  struct Case {
    const char* what;
    uint8_t background;
    std::function<void()> act;
    std::string want;
  } cases[] = {
      {"bright foreground", 0, [] { DoorSetForeground(12); }, "\x1b[1;31m"},
      {"dark foreground sends the background again", 1, [] { DoorSetForeground(3); }, "\x1b[0;36;44m"},
      {"dark foreground on black", 0, [] { DoorSetForeground(7); }, "\x1b[0;37m"},
      {"background", 0, [] { DoorSetBackground(6); }, "\x1b[43m"},
      {"unchanged colour goes again", 0, [] { DoorSetForeground(14); DoorSetForeground(14); }, "\x1b[1;33m\x1b[1;33m"},
      {"pipe code and text", 0, [] { DoorWrite("|12Hi"); }, "\x1b[1;31mHi"},
      {"backgrounds 16 to 23", 0, [] { DoorWrite("|16|23"); }, "\x1b[40m\x1b[47m"},
      {"00 and 24 are swallowed", 0, [] { DoorWrite("a|00b|24c"); }, "abc"},
      {"invalid code shows", 0, [] { DoorWrite("|xyz"); }, "|xyz"},
      {"short code at the end", 0, [] { DoorWrite("x|5"); }, "x\x1b[0;35m"},
      {"bar at the very end", 0, [] { DoorWrite("x|"); }, "x|"},
      {"hexadecimal code", 0, [] { DoorWrite("|$F"); }, "\x1b[1;37m"},
      {"CR is local only", 0, [] { DoorWrite("a|CRb"); }, "ab"},
      {"empty line", 0, [] { DoorWriteLn(""); }, "\r\n"},
      {"goto", 0, [] { DoorGotoXY(5, 2); }, "\x1b[2;5H"},
      {"clear", 0, [] { DoorClrScr(); }, "\x1b[2J\x1b[H"},
      {"raw text passes as it is", 0, [] { DoorWriteRaw("\xDD|12\b"); }, "\xDD|12\b"},
  };
  for (const Case& c : cases) {
    // Setting the field directly sends nothing. A dark foreground starts with 0, which resets the
    // background, so with 1 stored here its sequence has to end in ;44m.
    Session.CurrentBg = c.background;
    Sent();
    c.act();
    EXPECT_EQ(Sent(), c.want) << c.what;
  }
}

TEST_F(DosOutputEngine, LocalScreenFollowsColoursAndCrCode) {
  // The CR code breaks the line on the console alone; code 17 is background 1, so b gets 12 + 16 =
  // 28.
  DoorWrite("|12a|CR|17b");
  EXPECT_EQ(LocalConsole().CellAt(1, 1), (ConsoleCell{'a', 12}));
  EXPECT_EQ(LocalConsole().CellAt(1, 2), (ConsoleCell{'b', 12 + 16}));
  EXPECT_EQ(Session.CurrentFg, 12);
  EXPECT_EQ(Session.CurrentBg, 1);
}

TEST_F(DosOutputEngine, PlainTextCallerGetsNoSequences) {
  Session.AnsiEnabled = false;
  DoorWrite("|12Hi");
  // Without ANSI the colour and cursor calls return before they touch anything.
  DoorGotoXY(10, 10);
  EXPECT_EQ(Sent(), "Hi");
  DoorClrScr();
  EXPECT_EQ(Sent(), "\r\n");
  EXPECT_EQ(Row(1), "Hi");
  EXPECT_EQ(LocalConsole().CursorRow(), 2) << "the local clear is a line end too";
}

TEST_F(DosOutputEngine, LocalModeSendsNothingAndCallsNoDriver) {
  Session.LocalMode = true;
  DoorWriteLn("|12Hi");
  DoorGotoXY(1, 1);
  DoorClrScr();
  // This query makes the console's ANSI writer answer with the cursor position, and in local mode
  // the answer must not reach the driver.
  LocalAnsiWrite("\x1b[6n");
  EXPECT_TRUE(fossil.calls.empty());
}

}  // namespace

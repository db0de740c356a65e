/*
 * Exercises the kit's time checks, status bar, sysop hot keys and chat on a simulated machine.
 * Tests fill in Session, move the fake clock or script keys, call the kit, then look at the
 * console, at Session and at what the port captured. Code that may end the program goes through
 * Run, which hands back the exit code, or -1 when the call simply returned. RowText is indexed
 * from 0 while CellAt counts columns from 1, so offset 59 and column 60 are the same cell.
 */
#include <string>
#include <vector>

#include "kit_test_fixture.h"

namespace {

using TimeTest = KitTest;

TEST_F(TimeTest, TimeLeftCountsWholeMinutesAcrossMidnight) {
  clock.SetTime(23, 58, 0);
  Session.StartTime = DoorNow();
  Session.TimeLimit = 10;
  // Hour 0 is below 23 and counts as 24, so 86610 - 86280 = 330 seconds have passed: 5 whole
  // minutes, leaving 10 - 5 = 5.
  clock.SetTime(0, 3, 30);
  EXPECT_EQ(DoorTimeLeft(), 5);
  EXPECT_EQ(DoorElapsedMinutes({10, 0, 0, 0}, {11, 15, 0, 0}), 75);
  // 59 seconds round down to 0 minutes; the 99 hundredths take no part in the sum.
  EXPECT_EQ(DoorElapsedMinutes({10, 0, 30, 0}, {10, 1, 29, 99}), 0);
}

TEST_F(TimeTest, CheckRewritesTheMinutesOnlyWhenTheyChange) {
  Session.TimeLimit = 120;
  DoorStatusBar();
  clock.Advance(75 * 60'000);
  // Without a fresh key time the 75 minutes would pass the 5-minute inactivity limit, and the
  // check would end the door instead of updating the bar.
  Session.LastKeyTime = DoorNow();
  DoorCheckTime();
  EXPECT_EQ(Session.LastShownTimeLeft, 45);
  // The number is padded to four cells, so a shorter one wipes the digits of a longer one before
  // it.
  EXPECT_EQ(console().RowText(25).substr(59, 4), "45  ");
  EXPECT_EQ(console().CellAt(60, 25).attr, 0x1F);
  EXPECT_EQ(port.sent, "");
}

TEST_F(TimeTest, StatusBarLayout) {
  Session.ProgramName = "Sixteen Chars Ab";
  Session.UserName = "Caller";
  Session.TimeLimit = 42;
  // An unusual cursor position and colour, so that the checks at the end notice if drawing the bar
  // fails to put them back.
  console().GotoXY(5, 7);
  console().SetAttr(0x0C);
  DoorStatusBar();
  const std::string row = console().RowText(25);
  EXPECT_EQ(row.substr(0, 15), " [user] Caller ");
  EXPECT_EQ(row.substr(30, 16), "Sixteen Chars Ab");
  EXPECT_EQ(row.substr(52, 28), "[time] 42   \xB3 alt-z / help  ");
  // Attributes hold the background in the high four bits: StatusBg 1 with highlight 15 gives 0x1F,
  // with text 7 gives 0x17, with frame 8 gives 0x18.
  EXPECT_EQ(console().CellAt(3, 25).attr, 0x1F);   // highlight
  EXPECT_EQ(console().CellAt(4, 25).attr, 0x17);   // text
  EXPECT_EQ(console().CellAt(2, 25).attr, 0x18);   // frame
  EXPECT_EQ(console().CellAt(70, 25).attr, 0x18);  // "-"
  // Cursor, colours and the caller's screen are untouched; row 25 is off limits.
  EXPECT_EQ(console().WhereX(), 5);
  EXPECT_EQ(console().WhereY(), 7);
  EXPECT_EQ(console().Attr(), 0x0C);
  EXPECT_TRUE(console().CursorVisible());
  EXPECT_EQ(console().Window().bottom, 24);
  EXPECT_EQ(port.sent, "");
}

TEST_F(TimeTest, StatusBarEveryCellAndItsColour) {
  Session.ProgramName = "Sixteen Chars Ab";
  Session.UserName = "Caller";
  Session.TimeLimit = 42;
  DoorStatusBar();
  const std::string text = std::string(" [user] Caller") + std::string(16, ' ') + "Sixteen Chars Ab" +
                           std::string(6, ' ') + "[time] 42   \xB3 alt-z / help  ";
  // F frame, T text, H highlight, as the bar's layout gives them.
  const std::string colours = std::string("FFHTTTFT") + "HHHHHH" + std::string(38, 'T') + "FHTTTFF" + "HH" +
                              "FFFFF" + "HTTFHHFTH" + "TTTTT";
  // Both strings must cover the row exactly, since the loop below indexes them by column up to 80.
  ASSERT_EQ(text.size(), 80u);
  ASSERT_EQ(colours.size(), 80u);
  for (int column = 1; column <= 80; ++column) {
    const ConsoleCell cell = console().CellAt(column, 25);
    const char kind = colours[static_cast<size_t>(column - 1)];
    const uint8_t fg = kind == 'F' ? 8 : kind == 'T' ? 7 : 15;
    EXPECT_EQ(cell.ch, static_cast<uint8_t>(text[static_cast<size_t>(column - 1)])) << "column " << column;
    EXPECT_EQ(cell.attr, 0x10 | fg) << "column " << column;
  }
}

TEST_F(TimeTest, ClearingAndScrollingNeverTouchTheBar) {
  Session.UserName = "Caller";
  DoorStatusBar();
  std::vector<ConsoleCell> bar;
  // A copy of the bar's characters and colours, compared cell by cell once the screen has been
  // cleared and scrolled.
  for (int column = 1; column <= 80; ++column) bar.push_back(console().CellAt(column, 25));
  DoorClrScr();
  // Forty lines are more than the 24 rows above the bar hold, so the window has to scroll.
  for (int i = 0; i < 40; ++i) DoorWriteLn("|12line " + std::to_string(i));
  // What the caller's side is sent to clear, position and erase goes to the
  // local screen too.
  DoorWrite("\x1b[2J\x1b[25;1Hxx\x1b[K\x1b[30;1H\x1b[2Jyy");
  DoorGotoXY(1, 25);
  DoorClrScr();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(console().CellAt(column, 25), bar[static_cast<size_t>(column - 1)]) << "column " << column;
  }
  // The bar is for the sysop's console alone: its "[user]" label must not turn up in what the
  // caller is sent.
  EXPECT_EQ(port.sent.find("user"), std::string::npos);
}

TEST_F(TimeTest, MinutesAreRewrittenOnlyWhenTheyChange) {
  Session.TimeLimit = 120;
  Session.LastShownTimeLeft = 0;  // as after start-up: the first check writes
  DoorStatusBar();
  console().GotoXY(3, 4);
  console().SetAttr(0x4E);
  DoorCheckTime();
  EXPECT_EQ(console().RowText(25).substr(59, 5), "120  ");
  // A marker over the first digit: it survives as long as the check writes nothing, and the next
  // rewrite replaces it.
  console().WriteCells(60, 25, "X", 0x07);
  clock.Advance(59'000);
  DoorCheckTime();  // the same minute: nothing written
  EXPECT_EQ(console().CellAt(60, 25).ch, 'X');
  // This completes 60 seconds, so one whole minute has gone and 120 becomes 119.
  clock.Advance(1'000);
  DoorCheckTime();
  EXPECT_EQ(console().RowText(25).substr(59, 5), "119  ");
  for (int column = 60; column <= 63; ++column) EXPECT_EQ(console().CellAt(column, 25).attr, 0x1F);
  EXPECT_EQ(console().CellAt(65, 25).ch, 0xB3);  // the padding stops at four cells
  EXPECT_EQ(console().Attr(), 0x4E);
  EXPECT_EQ(console().WhereX(), 3);
  EXPECT_EQ(console().WhereY(), 4);
  EXPECT_EQ(port.sent, "");
}

TEST_F(TimeTest, AltZShowsTheHelpLineAndBack) {
  Session.TimeLimit = 30;
  DoorStatusBar();
  // Scan code 44 is Alt-Z, which switches between the bar and the help line.
  DoorSysopKey(44);
  EXPECT_TRUE(Session.HotKeyConsumed);
  EXPECT_TRUE(Session.HelpLineShown);
  EXPECT_EQ(console().RowText(25).substr(0, 20), "  alt-c / chat  \xB3  a");
  // Back to the bar and to the help line once more: the line fills 79 cells
  // in the text colour, and column 80 stays as it was.
  DoorSysopKey(44);
  // A marker in the last column, in a colour the bar does not use, shows that the help line stops
  // at column 79.
  console().WriteCells(80, 25, "#", 0x4E);
  DoorSysopKey(44);
  std::string help = "  alt-c / chat  \xB3  alt-h / hangup  \xB3  alt-k / kick  \xB3  alt-z / return ";
  help.resize(79, ' ');
  EXPECT_EQ(console().RowText(25), help + "#");
  for (int column = 1; column <= 79; ++column) EXPECT_EQ(console().CellAt(column, 25).attr, 0x17) << column;
  EXPECT_EQ(console().CellAt(80, 25).attr, 0x4E);
  clock.Advance(5 * 60'000);
  Session.LastKeyTime = DoorNow();
  DoorCheckTime();  // tracked, not shown
  // DoorCheckTime records the new value even while the help line keeps it from writing, 30 - 5 =
  // 25.
  EXPECT_EQ(Session.LastShownTimeLeft, 25);
  EXPECT_EQ(console().RowText(25).substr(59, 2), "z ");  // the help line still
  DoorSysopKey(44);
  EXPECT_FALSE(Session.HelpLineShown);
  EXPECT_EQ(console().RowText(25).substr(52, 10), "[time] 25 ");
}

TEST_F(TimeTest, KickAndHangUp) {
  // Kicking ends the door with its own exit code, 69, after the caller has been sent KickMessage.
  EXPECT_EQ(Run([] { DoorSysopKey(37); }), 69);
  EXPECT_NE(port.TakeSent().find("returning to bbs"), std::string::npos);

  const uint64_t start = clock.NowMs();
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.dtrLog, "00");
  EXPECT_EQ(port.TakeSent(), "+++ATH0\r");
  // With a carrier present the hang-up takes four seconds of fake time, which the local case below
  // must not spend.
  EXPECT_EQ(clock.NowMs() - start, 4000u);

  port.dtrLog.clear();
  // With the carrier already gone, no modem command is sent.
  port.carrier = false;
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.TakeSent(), "");

  Session.LocalMode = true;
  port.dtrLog.clear();
  const uint64_t local = clock.NowMs();
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.dtrLog, "");
  EXPECT_EQ(clock.NowMs(), local);  // at once: no modem to wait for
  DoorSysopKey(30);  // Alt-A: not a hot key
  EXPECT_FALSE(Session.HotKeyConsumed);
}

TEST_F(TimeTest, ChatShowsBothSidesInTheirColours) {
  // The script covers one DoorReadKey call: the chat opens and closes inside it, and only the
  // later "z" is returned.
  keyboard.Press(46);  // Alt-C opens the chat
  port.Feed("hi\r");
  clock.At(1000, [&] {
    keyboard.Type("\b");
    keyboard.Press(46);  // and closes it
  });
  clock.At(2000, [&] { port.Feed("z"); });
  EXPECT_EQ(DoorReadKey(), 'z');  // the wait went on after the chat
  const std::string sent = port.TakeSent();
  EXPECT_NE(sent.find("nitiated"), std::string::npos);
  // The caller's Enter is echoed as a line break, then the colour changes to the sysop's bright
  // white before the backspace rubs out a cell.
  EXPECT_NE(sent.find("hi\r\n\x1b[1;37m\b \b"), std::string::npos) << sent;
  EXPECT_NE(sent.find("erminated"), std::string::npos);
  EXPECT_FALSE(Session.InChat);
}

TEST_F(TimeTest, ChatInLocalModeIsTheConsolesAlone) {
  Session.LocalMode = true;
  keyboard.Press(46);
  keyboard.Type("hi\r");
  keyboard.Press(46);
  keyboard.Type("z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(port.sent, "");
  EXPECT_EQ(console().RowText(2).substr(0, 21), "[chat mode initiated]");
  EXPECT_EQ(console().RowText(4).substr(0, 3), "hi ");
  // ChatSysopFg 15 on ChatSysopBg 0 gives 0x0F.
  EXPECT_EQ(console().CellAt(1, 4).attr, 0x0F);  // the sysop's white on black
  EXPECT_EQ(console().RowText(5).substr(1, 22), "[chat mode terminated]");  // after the 0 of Alt-C
}

TEST_F(TimeTest, ChecksKeepRunningDuringAChat) {
  struct Case {
    const char* name;
    int32_t timeLimit;
    uint64_t carrierLostAtMs;  // 0: never
    int exitCode;
    const char* message;  // on both screens; nullptr: the local one only
    uint64_t endsAtMs;
  };
  // Each case sets one limit to strike first: 3 minutes is under the 5-minute inactivity limit,
  // and 60 minutes is well over it. The messages lack their first letter because a colour code
  // follows it, as in "|07S|15orry".
  for (const Case& c : {Case{"time up", 3, 0, 0, "orry, time's up!", 3 * 60'000},
                        Case{"inactivity", 60, 0, 0, "nactivity", 5 * 60'000},
                        Case{"carrier lost", 60, 90'000, 10, nullptr, 90'000}}) {
    // The previous case ended the door in mid-chat, so the record, console and port have to start
    // afresh.
    SetUp();
    Session.TimeLimit = c.timeLimit;
    if (c.carrierLostAtMs) clock.At(c.carrierLostAtMs, [&] { port.carrier = false; });
    const uint64_t start = clock.NowMs();
    keyboard.Press(46);  // Alt-C, and nobody types
    EXPECT_EQ(Run([] { DoorReadKey(); }), c.exitCode) << c.name;
    EXPECT_TRUE(Session.InChat) << c.name;  // it ended from inside the chat
    const uint64_t took = clock.NowMs() - start;
    EXPECT_GE(took, c.endsAtMs) << c.name;
    // Time checks fall due on whole seconds, hence up to a second of delay.
    EXPECT_LE(took, c.endsAtMs + 1'000) << c.name;
    std::string local;
    // Row 25 is left out, so the bar cannot supply a match.
    for (int row = 1; row <= 24; ++row) local += console().RowText(row);
    if (c.message) {
      EXPECT_NE(port.sent.find(c.message), std::string::npos) << c.name;
      EXPECT_NE(local.find(c.message), std::string::npos) << c.name;
    } else {
      // The caller is gone by then, so DoorCarrierDropped writes its message to the local screen
      // only.
      EXPECT_EQ(port.sent.find("arrier"), std::string::npos) << c.name;
      EXPECT_NE(local.find("arrier dropped"), std::string::npos) << c.name;
    }
  }
}

TEST_F(TimeTest, KeysOfAChatCountAsActivity) {
  keyboard.Press(46);
  // Keys arrive four minutes apart, from either side, up to minute 24. Each gap is under the
  // 5-minute inactivity limit and the total is under the 60-minute time limit, so the door ends
  // early only if chat keys fail to renew LastKeyTime.
  for (uint64_t minute : {4, 8, 12}) clock.At(minute * 60'000, [&] { port.Feed("."); });
  clock.At(16 * 60'000, [&] { keyboard.Type("!"); });
  clock.At(20 * 60'000, [&] { keyboard.Press(46); });
  clock.At(24 * 60'000, [&] { port.Feed("z"); });
  int code = 0;
  char key = 0;
  code = Run([&] { key = DoorReadKey(); });
  // -1 says the door was not ended; on failure the captured output shows which message ended it.
  EXPECT_EQ(code, -1) << port.sent;
  EXPECT_EQ(key, 'z');
  EXPECT_FALSE(Session.InChat);
}

}  // namespace

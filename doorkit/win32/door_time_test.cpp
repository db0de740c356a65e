#include "kit_test_fixture.h"

namespace {

using TimeTest = KitTest;

TEST_F(TimeTest, TimeLeftCountsWholeMinutesAcrossMidnight) {
  clock.SetTime(23, 58, 0);
  Session.StartTime = DoorNow();
  Session.TimeLimit = 10;
  clock.SetTime(0, 3, 30);
  EXPECT_EQ(DoorTimeLeft(), 5);
  EXPECT_EQ(DoorElapsedMinutes({10, 0, 0, 0}, {11, 15, 0, 0}), 75);
  EXPECT_EQ(DoorElapsedMinutes({10, 0, 30, 0}, {10, 1, 29, 99}), 0);
}

TEST_F(TimeTest, CheckRewritesTheMinutesOnlyWhenTheyChange) {
  Session.TimeLimit = 120;
  DoorStatusBar();
  clock.Advance(75 * 60'000);
  Session.LastKeyTime = DoorNow();
  DoorCheckTime();
  EXPECT_EQ(Session.LastShownTimeLeft, 45);
  EXPECT_EQ(console().RowText(25).substr(59, 4), "45  ");
  EXPECT_EQ(console().CellAt(60, 25).attr, 0x1F);
  EXPECT_EQ(port.sent, "");
}

TEST_F(TimeTest, StatusBarLayout) {
  Session.ProgramName = "Sixteen Chars Ab";
  Session.UserName = "Caller";
  Session.TimeLimit = 42;
  console().GotoXY(5, 7);
  console().SetAttr(0x0C);
  DoorStatusBar();
  const std::string row = console().RowText(25);
  EXPECT_EQ(row.substr(0, 15), " [user] Caller ");
  EXPECT_EQ(row.substr(30, 16), "Sixteen Chars Ab");
  EXPECT_EQ(row.substr(52, 28), "[time] 42   \xB3 alt-z / help  ");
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

TEST_F(TimeTest, AltZShowsTheHelpLineAndBack) {
  Session.TimeLimit = 30;
  DoorStatusBar();
  DoorSysopKey(44);
  EXPECT_TRUE(Session.HotKeyConsumed);
  EXPECT_TRUE(Session.HelpLineShown);
  EXPECT_EQ(console().RowText(25).substr(0, 20), "  alt-c / chat  \xB3  a");
  clock.Advance(5 * 60'000);
  Session.LastKeyTime = DoorNow();
  DoorCheckTime();  // tracked, not shown
  EXPECT_EQ(Session.LastShownTimeLeft, 25);
  EXPECT_EQ(console().RowText(25).substr(59, 2), "z ");  // the help line still
  DoorSysopKey(44);
  EXPECT_FALSE(Session.HelpLineShown);
  EXPECT_EQ(console().RowText(25).substr(52, 10), "[time] 25 ");
}

TEST_F(TimeTest, KickAndHangUp) {
  EXPECT_EQ(Run([] { DoorSysopKey(37); }), 69);
  EXPECT_NE(port.TakeSent().find("returning to bbs"), std::string::npos);

  const uint64_t start = clock.NowMs();
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.dtrLog, "00");
  EXPECT_EQ(port.TakeSent(), "+++ATH0\r");
  EXPECT_EQ(clock.NowMs() - start, 4000u);

  port.dtrLog.clear();
  port.carrier = false;
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.TakeSent(), "");

  Session.LocalMode = true;
  port.dtrLog.clear();
  EXPECT_EQ(Run([] { DoorSysopKey(35); }), 0);
  EXPECT_EQ(port.dtrLog, "");
  DoorSysopKey(30);  // Alt-A: not a hot key
  EXPECT_FALSE(Session.HotKeyConsumed);
}

TEST_F(TimeTest, ChatShowsBothSidesInTheirColours) {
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
  EXPECT_NE(sent.find("hi\r\n\x1b[1;37m\b \b"), std::string::npos) << sent;
  EXPECT_NE(sent.find("erminated"), std::string::npos);
  EXPECT_FALSE(Session.InChat);
}

}  // namespace

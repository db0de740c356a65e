/*
 * Drives the door's output calls against a capturing port and a local console, and checks both
 * sides: the exact bytes sent to the caller, and the cells, colours and cursor left on the screen.
 * TakeSent hands over what was sent and empties it, so each check sees just the bytes since the
 * last one.
 */
#include "kit_test_fixture.h"

namespace {

using OutputTest = KitTest;

// The console starts in colour 7, so |07 sends nothing. |15 crosses into the bright half and
// brings bold along (1;37); |17 is background 1, sent as 40 + 4 = 44.
TEST_F(OutputTest, ColourCodesSendOnlyRealChanges) {
  DoorWrite("|07|15Hi|17!");
  EXPECT_EQ(port.TakeSent(), "\x1b[1;37mHi\x1b[44m!");
  EXPECT_EQ(console().Attr(), 0x1F);
  // Both screens show the text, in the colours of the moment.
  EXPECT_EQ(console().CellAt(1, 1), (ConsoleCell{'H', 0x0F}));
  EXPECT_EQ(console().CellAt(3, 1), (ConsoleCell{'!', 0x1F}));
}

// Going from 12 to 3 leaves the bright half, hence the reset in 0;36. |B4 repeats the background
// |b4 has just set and sends nothing.
TEST_F(OutputTest, CodesAtTheStartAndEndOfAText) {
  DoorWrite("|04x|12");
  EXPECT_EQ(port.TakeSent(), "\x1b[31mx\x1b[1;31m");
  DoorWrite("|03|b4|B4");
  EXPECT_EQ(port.TakeSent(), "\x1b[0;36m\x1b[41m");
  EXPECT_EQ(console().Attr(), 0x43);
}

TEST_F(OutputTest, ForegroundTransitions) {
  struct Case {
    uint8_t from, to;
    const char* sent;
  };
  // Bold changes only on crossing between 0-7 and 8-15: 12 to 15 stays bright and sends just 37.
  for (const Case& c : {Case{7, 15, "\x1b[1;37m"}, Case{15, 3, "\x1b[0;36m"}, Case{3, 4, "\x1b[31m"},
                        Case{12, 15, "\x1b[37m"}, Case{9, 9, ""}, Case{0, 8, "\x1b[1;30m"}}) {
    console().SetAttr(static_cast<uint8_t>(0x10 | c.from));
    port.TakeSent();
    DoorSetForeground(c.to);
    EXPECT_EQ(port.TakeSent(), c.sent) << int(c.from) << " to " << int(c.to);
    EXPECT_EQ(console().Attr(), 0x10 | c.to);  // the background stays
  }
}

TEST_F(OutputTest, WhatIsNotACodeIsWrittenAsText) {
  for (const char* text : {"|25", "a|", "a|1", "|B8", "|1x", "|2"}) {
    port.TakeSent();
    DoorWrite(text);
    EXPECT_EQ(port.TakeSent(), text);
  }
}

TEST_F(OutputTest, CursorMovesAndClearing) {
  DoorCursorLeft(0);
  EXPECT_EQ(port.TakeSent(), "");
  DoorCursorLeft(1);
  DoorCursorRight(1);
  EXPECT_EQ(port.TakeSent(), "\x1b[D\x1b[C");
  DoorCursorLeft(12);
  EXPECT_EQ(port.TakeSent(), "\x1b[12D");
  // The sequence carries the row first, so column 5, row 10 goes out as 10;5.
  DoorGotoXY(5, 10);
  EXPECT_EQ(port.TakeSent(), "\x1b[10;5H");
  EXPECT_EQ(DoorWhereX(), 5);
  EXPECT_EQ(DoorWhereY(), 10);
  DoorWrite("x");
  DoorClrScr();
  EXPECT_EQ(port.TakeSent(), "x\x1b[2J\x1b[H");
  EXPECT_EQ(console().CellAt(5, 10).ch, ' ');
  EXPECT_EQ(DoorWhereX(), 1);
  DoorWriteLn("");
  EXPECT_EQ(port.TakeSent(), "\r\n");
}

TEST_F(OutputTest, LocalModeSendsNothing) {
  Session.LocalMode = true;
  DoorGotoXY(3, 4);
  DoorWrite("|15|17hi");
  DoorClrScr();
  // The console still obeys the sequence: row 5, column 6.
  DoorWriteRaw("\x1b[5;6H");
  DoorBell();
  EXPECT_EQ(port.sent, "");
  EXPECT_EQ(console().Attr(), 0x1F);
  EXPECT_EQ(DoorWhereX(), 6);
  EXPECT_EQ(DoorWhereY(), 5);
}

TEST_F(OutputTest, SendRemoteSkipsNulAndStaysOffTheConsole) {
  // The length is given because a plain literal would end at the NUL.
  DoorSendRemote(std::string_view("A\0T", 3));
  EXPECT_EQ(port.TakeSent(), "AT");
  EXPECT_EQ(console().CellAt(1, 1).ch, ' ');
}

TEST_F(OutputTest, LocalWriteHidesCodesAndSendsNothing) {
  DoorLocalWrite("|07% |03u|11nable|15\r\n");
  EXPECT_EQ(port.sent, "");
  // Codes take no cells, so the u lands in column 3.
  EXPECT_EQ(console().RowText(1).substr(0, 9), "% unable ");
  EXPECT_EQ(console().CellAt(1, 1).attr, 7);
  EXPECT_EQ(console().CellAt(3, 1).attr, 3);
  EXPECT_EQ(console().CellAt(4, 1).attr, 11);
  EXPECT_EQ(console().Attr() & 0x0F, 15);
  EXPECT_EQ(console().CursorRow(), 2);
}

TEST_F(OutputTest, AlarmRingsFiveTonesAndTakesTheirTime) {
  const uint64_t start = clock.NowMs();
  DoorAlarm();
  EXPECT_EQ(console().BeepCount(), 5);
  // 100 + 100 + 50 + 100 + 100 ms.
  EXPECT_EQ(clock.NowMs() - start, 450u);
  EXPECT_EQ(port.sent, "");
}

}  // namespace

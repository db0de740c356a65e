/*
 * Checks the key wait, the key poll, chat, the line editor, the time limit and the status bar
 * against a scripted clock, keyboard and FOSSIL port. A test queues keys or timed events, then
 * calls the kit, which meets them as its waits move the clock on. Results are read from the local
 * console's cells, the bytes sent to the caller and the code the door halts with.
 */
#include "kit_test_fixture.h"

namespace {

class DosKeyInput : public DosKitTest {
 protected:
  void SetUp() override {
    DosKitTest::SetUp();
    Session.UserName = "Ann Caller";
    Session.TimeLimit = 60;
    Session.StartTime = {12, 0, 0, 0};
    Keys().TimeUpCheck = true;
  }
};

TEST_F(DosKeyInput, TimeLeftCountsWholeMinutesAcrossMidnight) {
  clock.SetTime(23, 50, 0);
  // Start 23:50 with a limit of 30: at 0:00 ten minutes are gone and 20 remain, although the clock
  // reads less than the start. A minute counts as used once it is complete, so 0:00:59 still gives
  // 20 and 0:01:00 gives 19.
  Session.StartTime = {23, 50, 0, 0};
  Session.TimeLimit = 30;
  clock.SetTime(0, 0, 0);
  EXPECT_EQ(DoorTimeLeft(), 20);
  DoorStatusBar();
  EXPECT_EQ(LocalConsole().RowText(25).substr(61, 18), "Time Left: 20 mins");
  clock.SetTime(0, 0, 59);
  EXPECT_EQ(DoorTimeLeft(), 20);
  clock.SetTime(0, 1, 0);
  EXPECT_EQ(DoorTimeLeft(), 19);
}

TEST_F(DosKeyInput, StatusBarOnRow25WithTheTimeField) {
  struct Case {
    int32_t limit;
    const char* field;
  } cases[] = {{7, "7  mins"}, {42, "42 mins"}, {120, "120mins"}};
  for (const Case& c : cases) {
    Session.TimeLimit = c.limit;
    DoorStatusBar();
    EXPECT_EQ(LocalConsole().RowText(25).substr(72, 7), c.field);
  }
  const std::string bar = LocalConsole().RowText(25);
  EXPECT_EQ(bar.substr(0, 21), " Node #1 \xFA Ann Caller");
  EXPECT_EQ(bar.substr(42, 38), " \xFA ALT-C to Chat \xFA Time Left: 120mins ");
  EXPECT_EQ(LocalConsole().CellAt(2, 25).attr, 14 + 16 * 5);
  EXPECT_EQ(LocalConsole().CellAt(10, 25).attr, 3 + 16 * 5);
  EXPECT_EQ(Sent(), "") << "the bar is never sent to the caller";
}

TEST_F(DosKeyInput, NoTimeLeftEndsTheDoor) {
  Session.TimeLimit = 0;
  EXPECT_EQ(HaltCode([] { DoorStatusBar(); }), 0);
  EXPECT_NE(LocalConsole().RowText(1).find("You ran out of time!"), std::string::npos);
  EXPECT_EQ(Sent(), "\r\n") << "the caller gets a line end";
}

TEST_F(DosKeyInput, IdleFrom2358EndsAt0003) {
  clock.SetTime(23, 58, 0);
  // The 60 minutes last until 0:50, so it is the five idle minutes that end the door, at 0:03.
  Session.StartTime = {23, 50, 0, 0};
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  const ClockTime t = PlatformClock().TimeOfDay();
  EXPECT_EQ(t.hour * 60 + t.minute, 3);
  EXPECT_EQ(Sent(), "\r\n\x1b[40m\x1b[1;31mNo activity in \x1b[1;36m5\x1b[1;31m minutes - quitting!\r\n");
}

TEST_F(DosKeyInput, KeysFromEitherSide) {
  fossil.input = {'r'};
  keyboard.Type("l");
  EXPECT_EQ(DoorReadKey(), 'l') << "a local key replaces the caller's in the same pass";
  EXPECT_FALSE(Keys().LastKeyRemote);
  fossil.input = {'r'};
  EXPECT_EQ(DoorReadKey(), 'r');
  EXPECT_TRUE(Keys().LastKeyRemote);
  keyboard.Press(72);  // Up
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 72);
  EXPECT_FALSE(DoorKeyPressed());
  fossil.input = {'z'};
  EXPECT_TRUE(DoorKeyPressed());
}

TEST_F(DosKeyInput, WaitingSleepsInsteadOfSpinning) {
  clock.At(30'000, [this] { keyboard.Type("k"); });
  EXPECT_EQ(DoorReadKey(), 'k');
  // 30 s of waiting in waits of at most 100 ms, none of them spent busy.
  EXPECT_GE(clock.Waits(), 300);
  EXPECT_LE(clock.Waits(), 400);
}

TEST_F(DosKeyInput, AltHDropsDtrAndTheDoorReportsTheHangUp) {
  keyboard.Press(35);
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  bool dtr = false;
  // FOSSIL function 6 with AL 0 lowers DTR; the call may stand anywhere among those recorded, so
  // the loop looks at each one.
  for (const FossilRegs& r : fossil.calls) dtr |= r.Ah() == 0x06 && r.Al() == 0;
  EXPECT_TRUE(dtr);
  EXPECT_NE(LocalConsole().RowText(2).find("User Hung up!  Returning to BBS!"), std::string::npos);
}

TEST_F(DosKeyInput, CarrierLossEndsTheWait) {
  clock.At(5000, [this] { fossil.carrier = false; });
  EXPECT_EQ(HaltCode([] { DoorReadKey(); }), 0);
  EXPECT_EQ(Row(2), "User Hung up!  Returning to BBS!");
}

TEST_F(DosKeyInput, CarrierLossEndsAKeyPressedPoll) {
  // An application that loops on the poll does not enter the key wait, so the poll has to notice
  // the hang-up itself.
  fossil.carrier = false;
  EXPECT_EQ(HaltCode([] { DoorKeyPressed(); }), 0);
  EXPECT_EQ(Row(2), "User Hung up!  Returning to BBS!");
}

TEST_F(DosKeyInput, ChecksForTheApplicationsOwnWaits) {
  EXPECT_EQ(HaltCode([] { DoorCheckTime(); }), -1);
  clock.SetTime(13, 0, 0);  // the 60 minutes are used up
  EXPECT_EQ(HaltCode([] { DoorCheckTime(); }), 0);
  EXPECT_NE(LocalConsole().RowText(1).find("You ran out of time!"), std::string::npos);

  EXPECT_FALSE(DoorCarrierLost());
  fossil.carrier = false;
  EXPECT_TRUE(DoorCarrierLost());
  Session.LocalMode = true;
  EXPECT_FALSE(DoorCarrierLost()) << "no line, no carrier to lose";
}

TEST_F(DosKeyInput, ChatOpensWithAltCAndClosesWithAltCOrEsc) {
  struct Case {
    const char* what;
    std::function<void(DosKeyInput&)> closeChat;
  } cases[] = {
      {"Alt-C", [](DosKeyInput& t) { t.keyboard.Press(46); }},
      {"local ESC", [](DosKeyInput& t) { t.keyboard.Type("\x1b"); }},
      {"caller's ESC", [](DosKeyInput& t) { t.fossil.input.push_back('\x1b'); }},
  };
  for (const Case& c : cases) {
    LocalConsole().ClrScr();
    Sent();
    keyboard.Press(46);
    keyboard.Type("hi");
    // The events are nested so that the caller's key, the close and the q come in separate passes;
    // a local key in the same pass would replace the caller's y.
    clock.At(1000, [&] {
      fossil.input.push_back('y');
      clock.At(1000, [&] {
        c.closeChat(*this);
        clock.At(1000, [&] { keyboard.Type("q"); });
      });
    });
    EXPECT_EQ(DoorReadKey(), 'q') << c.what << ": after the chat the wait goes on";
    EXPECT_FALSE(Keys().InChat);
    // The colour goes out when the typing side changes: one bright blue sequence covers both local
    // letters, and the caller's y gets bright red.
    EXPECT_EQ(Sent(),
              "\x1b[40m\r\n\x1b[0;34m[\x1b[1;34mYou are now in CHAT, ALT-C quits\x1b[0;34m]\r\n\x1b[1;34m"
              "hi\x1b[1;31my\r\n\x1b[1;35mChat with ya later..\r\n\x1b[1;35m")
        << c.what;
  }
}

TEST_F(DosKeyInput, ChatWrapsAWordThatReachesColumn79) {
  keyboard.Press(46);
  // 70 characters, a blank, then a word that runs into column 79.
  keyboard.Type(std::string(70, 'a') + " wrapping");
  keyboard.Press(46);
  keyboard.Type("q");
  EXPECT_EQ(DoorReadKey(), 'q');
  // The blank line and the banner take rows 1 and 2. The word fills columns 72 to 79, and its last
  // letter makes the whole of it move to the next row.
  EXPECT_EQ(Row(3), std::string(70, 'a'));
  EXPECT_EQ(Row(4), "wrapping");
}

TEST_F(DosKeyInput, ChatLeavesAWordOfMoreThan20Characters) {
  keyboard.Press(46);
  // The b's start in column 52, so 28 of them stand there at column 79, more than the chat moves;
  // 29 fit up to column 80 and the last goes to row 4.
  keyboard.Type(std::string(50, 'a') + " " + std::string(30, 'b'));
  keyboard.Press(46);
  keyboard.Type("q");
  EXPECT_EQ(DoorReadKey(), 'q');
  EXPECT_EQ(Row(3), std::string(50, 'a') + " " + std::string(29, 'b'));
  EXPECT_EQ(Row(4).substr(0, 1), "b") << "the console wraps it, the chat does not move it";
}

TEST_F(DosKeyInput, LineEditorFieldAndLimits) {
  LocalConsole().GotoXY(11, 1);
  // The 56th x is refused, two backspaces leave 53, and a TAB's eight blanks would make 61 of at
  // most 55.
  keyboard.Type(std::string(56, 'x'));
  keyboard.Type("\b\b\t");  // 53 characters: a TAB no longer fits
  keyboard.Type("\x01\r");  // control keys are ignored
  EXPECT_EQ(DoorReadLine(55, 11, 1), std::string(53, 'x'));
  const std::string sent = Sent();
  // Two colour sequences of 7 and 5 bytes, then 55 blanks to paint the field and 55 backspaces to
  // return to its start.
  EXPECT_EQ(sent.substr(0, 12 + 110), "\x1b[1;36m\x1b[44m" + std::string(55, ' ') + std::string(55, '\b'));
  EXPECT_EQ(LocalConsole().CellAt(11, 1), (ConsoleCell{'x', 3}));
  // Column 64 is 11 + 53, the first blank after the text; by now the field's bright cyan on blue
  // has given way to 3 on black.
  EXPECT_EQ(LocalConsole().CellAt(64, 1), (ConsoleCell{' ', 3}));
  EXPECT_EQ(LocalConsole().CellAt(66, 1).attr, 7) << "the field ends at 55 characters";
  EXPECT_EQ(LocalConsole().CursorRow(), 2);
}

TEST_F(DosKeyInput, LineEditorTakesATabWhenItFits) {
  keyboard.Type("a\tb\r");
  EXPECT_EQ(DoorReadLine(55, 11, 1), "a        b");
}

TEST_F(DosKeyInput, CallersKeysAsTodaysTerminalsSendThem) {
  struct Case {
    std::string_view bytes;
    std::string text;
  };
  const Case cases[] = {
      {"abcd\x1b[D\x1b[DX", "abcdX"},  // cursor keys are taken, never typed
      {"ab\x1bOD\x1b[3~\x1b[5~\x1b[F" "c", "abc"},
      {"abc\x7f", "ab"},               // DEL is the terminal's Backspace
      {"caf\xC3\xA9", "caf\x82"},      // UTF-8 é is code page 437 130
      {"a\xE2\x82\xAC" "b", "ab"},     // no code page 437 form: dropped
      {"caf\x82", "caf\x82"},          // a code page 437 terminal's é
  };
  for (const Case& c : cases) {
    for (char ch : c.bytes) fossil.input.push_back(ch);
    fossil.input.push_back('\r');
    EXPECT_EQ(DoorReadLine(55, 11, 1), c.text) << testing::PrintToString(std::string(c.bytes));
    // Nothing of a dropped sequence may stay queued, or it would turn up in the next line read.
    EXPECT_TRUE(fossil.input.empty());
  }
  keyboard.Press(75);  // a local cursor key types nothing either
  keyboard.Type("z\r");
  EXPECT_EQ(DoorReadLine(55, 11, 1), "z");
}

TEST_F(DosKeyInput, CallersCursorKeyComesAsALocalOneDoes) {
  for (char ch : std::string_view("\x1b[D")) fossil.input.push_back(ch);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Keys().LastKeyRemote);
  EXPECT_EQ(DoorReadKey(), 75);
  fossil.input.push_back('\x1b');  // a lone ESC is the ESC key after the delay
  EXPECT_EQ(DoorReadKey(), 27);
  // Page Down would read as "Q" and quit the menu: other extended keys are dropped.
  for (char ch : std::string_view("\x1b[6~\x1b[2~\x1b[3~\x1bOPq")) fossil.input.push_back(ch);
  // All four sequences vanish whole; a 0 here would mean that one of them got through as an
  // extended key.
  EXPECT_EQ(DoorReadKey(), 'q');
}

}  // namespace

/*
 * Drives the key reader and the line editor against the fixture's port, keyboard and clock instead
 * of real devices. Bytes fed to the port stand for the caller, typed or pressed keys for the
 * sysop. clock.At delivers input in the middle of a wait, so the elapsed time can be checked in
 * milliseconds. Run gives the code the door ended with, or -1 when the function simply returned.
 */
#include "kit_test_fixture.h"

namespace {

using KeyTest = KitTest;

TEST_F(KeyTest, RemoteCursorAndEditingKeysSetTheirFlag) {
  port.Feed("\x1b[A");
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Session.KeyUp);
  EXPECT_FALSE(Session.LastKeyLocal);
  struct Case {
    const char* bytes;
    bool DoorSession::*flag;  // nullptr: taken, no flag
  };
  // Page Up and Page Down set Home and End here, through CallerScan; Insert and F1 reach it too
  // but set nothing.
  for (const Case& c : {Case{"\x1b[B", &DoorSession::KeyDown}, Case{"\x1b[C", &DoorSession::KeyRight},
                        Case{"\x1b[D", &DoorSession::KeyLeft}, Case{"\x1bOA", &DoorSession::KeyUp},
                        Case{"\x1bOB", &DoorSession::KeyDown}, Case{"\x1bOC", &DoorSession::KeyRight},
                        Case{"\x1bOD", &DoorSession::KeyLeft}, Case{"\x1b[H", &DoorSession::KeyHome},
                        Case{"\x1b[1~", &DoorSession::KeyHome}, Case{"\x1bOH", &DoorSession::KeyHome},
                        Case{"\x1b[K", &DoorSession::KeyEnd}, Case{"\x1b[F", &DoorSession::KeyEnd},
                        Case{"\x1bOF", &DoorSession::KeyEnd}, Case{"\x1b[4~", &DoorSession::KeyEnd},
                        Case{"\x1b[3~", &DoorSession::KeyDel}, Case{"\x1b[5~", &DoorSession::KeyHome},
                        Case{"\x1b[6~", &DoorSession::KeyEnd}, Case{"\x1b[2~", nullptr},
                        Case{"\x1bOP", nullptr}, Case{"\x1b[1;5C", &DoorSession::KeyRight}}) {
    port.Feed(c.bytes);
    EXPECT_EQ(DoorReadKey(), 0) << c.bytes + 1;
    if (c.flag) {
      EXPECT_TRUE(Session.*c.flag) << c.bytes + 1;
    }
    const int set = Session.KeyUp + Session.KeyDown + Session.KeyLeft + Session.KeyRight + Session.KeyHome +
                    Session.KeyEnd + Session.KeyDel;
    EXPECT_EQ(set, c.flag ? 1 : 0) << c.bytes + 1;  // flags are cleared by every read
    EXPECT_TRUE(port.input.empty()) << c.bytes + 1;  // the whole sequence is taken
  }
}

TEST_F(KeyTest, RemoteCharactersAsATerminalSendsThem) {
  struct Case {
    std::string_view bytes;
    std::string keys;
  };
  // Literals are split before an a, which as a hexadecimal digit would join the escape in front of
  // it. The byte C3 followed by a is no UTF-8 pair, so both come through as keys.
  const Case cases[] = {
      {"\x7f", "\b"},           // the Backspace key of most terminals
      {"\xC3\xA9", "\x82"},     // UTF-8 é is code page 437 130
      {"\xE2\x94\x80", "\xC4"},
      {"\xE2\x82\xAC" "a", "a"},  // no code page 437 form: dropped
      {"\x82\xB3", "\x82\xB3"},   // a code page 437 terminal's bytes stay as they are
      {"\xC3" "a", "\xC3" "a"},
      {"\x1bx", "x"},  // ESC and a key: the key (a caller has no Alt keys)
  };
  for (const Case& c : cases) {
    port.Feed(c.bytes);
    std::string got;
    for (size_t i = 0; i < c.keys.size(); ++i) got += DoorReadKey();
    EXPECT_EQ(got, c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(port.input.empty());
  }
}

TEST_F(KeyTest, RemoteSequenceArrivingInPiecesWithinTheWaits) {
  port.Feed("\x1b");
  clock.At(100, [&] { port.Feed("["); });
  // The D comes 300 ms after the ESC, later than a lone ESC is given back, but 200 ms after the
  // bracket: the bracket must prolong the wait.
  clock.At(300, [&] { port.Feed("D"); });
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Session.KeyLeft);
}

TEST_F(KeyTest, LoneRemoteEscComesBackAfterTheWait) {
  port.Feed("\x1b");
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(DoorReadKey(), 27);
  // WaitMs cuts the wait to the decoder's expiry. With DoorMsToNextCheck alone the ESC could lie
  // there until the next full second.
  EXPECT_GE(clock.NowMs() - start, 240u);
  EXPECT_LT(clock.NowMs() - start, 300u);
}

TEST_F(KeyTest, UnfinishedRemoteSequenceIsDroppedAfterTheWait) {
  port.Feed("\x1b[");
  clock.At(1000, [&] { port.Feed("q"); });
  EXPECT_EQ(DoorReadKey(), 'q');
}

TEST_F(KeyTest, LocalEscDoesNotWait) {
  keyboard.Type("\x1b");
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(DoorReadKey(), 27);
  EXPECT_EQ(clock.NowMs(), start);
  EXPECT_TRUE(Session.LastKeyLocal);
}

TEST_F(KeyTest, LocalKeyDuringTheEscWaitDoesNotBlock) {
  port.Feed("\x1b");
  clock.At(100, [&] { keyboard.Type("k"); });
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(DoorReadKey(), 'k');
  EXPECT_LE(clock.NowMs() - start, 100u);
  // The ESC was left in the caller's key stream while the local key went first, and comes out once
  // its own wait is over.
  EXPECT_EQ(DoorReadKey(), 27);
}

TEST_F(KeyTest, LocalScanCodes) {
  // Scan codes outside CursorScan come back as the character of the same number: 81 is Q and 59 is
  // a semicolon. From the caller, Page Down would set KeyEnd instead.
  keyboard.Press(81);  // Page Down
  EXPECT_EQ(DoorReadKey(), 'Q');
  keyboard.Press(59);  // F1
  EXPECT_EQ(DoorReadKey(), ';');
  keyboard.Press(75);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Session.KeyLeft);
  keyboard.Press(83);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Session.KeyDel);
  keyboard.Type("\x7f");
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(Session.KeyDel);
  keyboard.Type("a");
  port.Feed("b");
  EXPECT_EQ(DoorReadKey(), 'a');  // the local keyboard first
  EXPECT_EQ(DoorReadKey(), 'b');
}

TEST_F(KeyTest, HotKeyIsNotReturnedAndTheWaitGoesOn) {
  keyboard.Press(44);  // Alt-Z
  clock.At(5000, [&] { port.Feed("y"); });
  EXPECT_EQ(DoorReadKey(), 'y');
  EXPECT_TRUE(Session.HelpLineShown);
  EXPECT_EQ(port.sent, "");
}

TEST_F(KeyTest, WaitingBlocksInsteadOfSpinning) {
  // Waits aim at the next full second, so 30 seconds take about 30 of them. A port without a
  // wake-up descriptor would be looked at every 10 ms, some 3000 times.
  clock.At(30'000, [&] { port.Feed("k"); });
  EXPECT_EQ(DoorReadKey(), 'k');
  // About one wake-up per second of waiting, not one per millisecond.
  EXPECT_LE(clock.Waits(), 35);
}

TEST_F(KeyTest, KeyPressedMarksActivity) {
  clock.Advance(90'000);
  EXPECT_FALSE(DoorKeyPressed());
  // 90 seconds count as 1 whole minute, and the empty poll has not reset the time of the last key.
  EXPECT_EQ(DoorElapsedMinutes(Session.LastKeyTime, DoorNow()), 1);
  port.Feed("x");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(DoorElapsedMinutes(Session.LastKeyTime, DoorNow()), 0);
  EXPECT_EQ(DoorReadKey(), 'x');  // not taken
}

TEST_F(KeyTest, PollingLoopsAlsoEndOnHangUpAndIdleness) {
  // A spinner polls DoorKeyPressed between its frames and never calls
  // DoorReadKey until a key comes.
  auto spin = [this] {
    while (!DoorKeyPressed()) clock.Advance(40);
  };
  port.carrier = false;
  EXPECT_EQ(Run(spin), 10);
  // The carrier must be back, or this run would end with 10 again before the inactivity limit is
  // reached.
  port.carrier = true;
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(Run(spin), 0);
  EXPECT_LE(clock.NowMs() - start, 301'000u);
  EXPECT_NE(port.sent.find("nactivity"), std::string::npos);
}

TEST_F(KeyTest, FrameWaitEndsAtItsTimeAtAKeyOrAtAHangUp) {
  uint64_t start = clock.NowMs();
  EXPECT_FALSE(DoorWaitForKey(40));
  EXPECT_EQ(clock.NowMs() - start, 40u);

  // A key ends the wait when it comes and is left for DoorReadKey.
  start = clock.NowMs();
  clock.At(15, [&] { port.Feed("k"); });
  EXPECT_TRUE(DoorWaitForKey(40));
  EXPECT_EQ(clock.NowMs() - start, 15u);
  EXPECT_EQ(DoorReadKey(), 'k');
  start = clock.NowMs();
  clock.At(5, [&] { keyboard.Type("l"); });
  EXPECT_TRUE(DoorWaitForKey(40));
  EXPECT_LT(clock.NowMs() - start, 40u);
  EXPECT_EQ(DoorReadKey(), 'l');

  // A hang-up ends it at once, without spinning on the raised descriptor.
  port.carrier = false;
  start = clock.NowMs();
  // DoorWaitForKey asks for the carrier before it waits and only returns false; ending the door is
  // left to DoorReadKey or DoorKeyPressed.
  const int waits = clock.Waits();
  EXPECT_FALSE(DoorWaitForKey(40));
  EXPECT_EQ(clock.NowMs(), start);
  EXPECT_EQ(clock.Waits(), waits);
}

TEST_F(KeyTest, InactivityEndsTheDoorWithinASecond) {
  const uint64_t start = clock.NowMs();
  clock.At(4 * 60'000, [&] { keyboard.Type("a"); });
  EXPECT_EQ(Run([] { DoorReadKey(); }), -1);
  EXPECT_EQ(Run([] { DoorReadKey(); }), 0);
  // The key at 4 minutes restarts the limit, so the idle time is counted from there: 5 minutes,
  // plus up to a second until the next check.
  const uint64_t idle = clock.NowMs() - start - 4 * 60'000;
  EXPECT_GE(idle, 300'000u);
  EXPECT_LE(idle, 301'000u);
  EXPECT_NE(port.sent.find("nactivity"), std::string::npos);
  EXPECT_EQ(port.sent.substr(port.sent.size() - 3), "\r\n\a");
}

TEST_F(KeyTest, TimeUpEndsTheDoor) {
  // DoorReadKey checks the time before it looks for keys, so the waiting x cannot win another
  // pass.
  Session.TimeLimit = 0;
  port.Feed("x");
  EXPECT_EQ(Run([] { DoorReadKey(); }), 0);
  EXPECT_NE(port.sent.find("orry, time's up!"), std::string::npos);
  EXPECT_EQ(console().RowText(1).substr(0, 40), "Sorry, time's up!  Returning to BBS ... ");
  EXPECT_EQ(port.input.size(), 1u);  // it ended before taking the key
  EXPECT_EQ(console().BeepCount(), 1);
}

TEST_F(KeyTest, InactivityLimitOfTheSession) {
  Session.InactivityMinutes = 2;
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(Run([] { DoorReadKey(); }), 0);
  EXPECT_GE(clock.NowMs() - start, 120'000u);
  EXPECT_LE(clock.NowMs() - start, 121'000u);
  EXPECT_EQ(console().RowText(1).substr(0, 49), "% inactivity timeout, returning to bbs ...       ");
  EXPECT_NE(port.sent.find("nactivity"), std::string::npos);
}

TEST_F(KeyTest, CarrierLossEndsWithCodeTen) {
  port.carrier = false;
  EXPECT_EQ(Run([] { DoorReadKey(); }), 10);
  EXPECT_EQ(port.sent, "");
  EXPECT_EQ(console().RowText(1).substr(0, 16), "% carrier droppe");
}

class LineEditorTest : public KitTest {
 protected:
  // Types the keys remotely, then reads a line.
  std::string Edit(std::string_view keys, std::string_view def, uint8_t max, bool field = false) {
    // The keys must end in Enter or Esc, or DoorReadLine goes on waiting until the door ends for
    // inactivity.
    port.Feed(keys);
    return DoorReadLine(def, max, field);
  }
};

TEST_F(LineEditorTest, DefaultIsCutForShowButEscGivesItBack) {
  EXPECT_EQ(Edit("\x1b", "abc", 2), "abc");
  EXPECT_EQ(console().RowText(1).substr(0, 3), "ab ");
  // The editor ends with a new line, so without the reset the second one would be drawn on row 2.
  console().Reset();
  EXPECT_EQ(Edit("\r", "abc", 2), "ab");
}

TEST_F(LineEditorTest, InsertInTheMiddleRedrawsTheRest) {
  // Left moves from position 3 to 2; b goes out and is inserted there, then the c behind it is
  // drawn again between a saved and a restored cursor.
  EXPECT_EQ(Edit("ac\x1b[Db\r", "", 10), "abc");
  EXPECT_EQ(console().RowText(1).substr(0, 4), "abc ");
  const std::string sent = port.TakeSent();
  EXPECT_NE(sent.find("\x1b[Db\x1b[sc\x1b[u"), std::string::npos) << sent;
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n");
}

TEST_F(LineEditorTest, EditingKeysFromBothSides) {
  // Local keys are taken before the port's: Home goes to position 1, Delete turns xabc into abc,
  // End goes to 4, and only then is z read.
  keyboard.Press(71);  // Home
  keyboard.Press(83);  // Delete
  keyboard.Press(79);  // End
  EXPECT_EQ(Edit("z\r", "xabc", 10), "abcz");
  EXPECT_EQ(console().RowText(1).substr(0, 5), "abcz ");
}

TEST_F(LineEditorTest, KeysOfTodaysTerminals) {
  struct Case {
    std::string_view keys;
    std::string text;
  };
  const Case cases[] = {
      {"abc\x7f", "ab"},  // DEL at the end erases
      {"abc\x1b[D\x7f", "ac"},
      {"abc\x1b[H\x1b[3~", "bc"},
      {"abc\x1b[1~x\x1b[4~y", "xabcy"},
      {"abc\x1bOHx\x1bOFy", "xabcy"},
      {"abc\x1b[Hx\x1b[Fy", "xabcy"},
      {"abc\x1b[5~x\x1b[6~y", "xabcy"},
      {"abc\x1bOD\x1bODX", "aXbc"},
      {"ab\x1b[2~c", "abc"},  // Insert: text is always inserted
      {"caf\xC3\xA9", "caf\x82"},
      {"caf\x82", "caf\x82"},
  };
  for (const Case& c : cases) {
    console().Reset();
    EXPECT_EQ(Edit(std::string(c.keys) + "\r", "", 20), c.text) << testing::PrintToString(std::string(c.keys));
    // One cell more than the text is compared, so a character left over from an erase would show.
    EXPECT_EQ(console().RowText(1).substr(0, c.text.size() + 1), c.text + " ");
  }
}

TEST_F(LineEditorTest, CtrlYEmptiesTheField) {
  // Ctrl-Y is byte 25: the cursor goes back 5, all 10 cells are blanked and the next key starts at
  // position 1.
  EXPECT_EQ(Edit("hello\x19x\r", "", 10), "x");
  EXPECT_EQ(console().RowText(1).substr(0, 6), "x     ");
}

TEST_F(LineEditorTest, BackspaceAtPositionOneDoesNothing) {
  port.Feed("ab\x1b[H");
  port.Feed("\b\r");
  EXPECT_EQ(DoorReadLine("", 5, false), "ab");
  EXPECT_EQ(port.sent.find("\b \b"), std::string::npos);
  console().Reset();
  EXPECT_EQ(Edit("abc\b\r", "", 5), "ab");
  EXPECT_EQ(console().RowText(1).substr(0, 3), "ab ");
}

TEST_F(LineEditorTest, FullFieldIgnoresMoreCharacters) {
  EXPECT_EQ(Edit("abcdef\r", "", 3), "abc");
  EXPECT_EQ(console().RowText(1).substr(0, 4), "abc ");
  EXPECT_EQ(console().BeepCount(), 0);
}

TEST_F(LineEditorTest, FieldColoursAreSetAndRestored) {
  EXPECT_EQ(Edit("\r", "", 2, true), "");
  // Field background, two blanks under a saved cursor, the old background, the new line. The
  // foreground is set again too, but stays the same and adds no bytes.
  EXPECT_EQ(port.sent, "\x1b[47m\x1b[s  \x1b[u\x1b[40m\r\n");
  EXPECT_EQ(console().Attr(), 0x07);
}

}  // namespace

/*
 * Checks the escape sequences as strings returned by Render and AttributeSgr; the mirror gets
 * descriptor -1 because nothing is written.
 */
#include "platform/console_mirror.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleMirrorTest, DrawsGlyphsAndColoursThenOnlyChanges) {
  ConsoleModel c;
  c.Reset();
  c.SetAttr(0x1E);
  c.Write("\xB3\x01");
  TerminalMirror mirror(-1);
  const std::string first = mirror.Render(c);
  EXPECT_NE(first.find("\x1b[0;93;44m\u2502\u263A"), std::string::npos);
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);
  // Nothing changed: nothing to write.
  EXPECT_EQ(mirror.Render(c), "");
  c.GotoXY(40, 10);
  c.SetAttr(0x87);
  c.Write("Z");
  // 0x87 is foreground 7, background 0 and the blink bit, hence 37, 40 and 5. The closing move
  // puts the cursor after the Z.
  EXPECT_EQ(mirror.Render(c), "\x1b[10;40H\x1b[0;37;40;5mZ\x1b[10;41H");
  c.SetCursorVisible(false);
  EXPECT_EQ(mirror.Render(c), "\x1b[?25l");
}

TEST(ConsoleMirrorTest, AttributeColours) {
  EXPECT_EQ(AttributeSgr(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AttributeSgr(0x4C), "\x1b[0;91;41m");
  EXPECT_EQ(AttributeSgr(0x71), "\x1b[0;34;47m");
}

}  // namespace

#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace {

std::string Decode(std::string_view bytes, bool timeout = true,
                   KeyDecoder::Source source = KeyDecoder::Source::Local) {
  KeyDecoder d(source);
  std::deque<uint8_t> out;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c), out);
  if (timeout) d.Timeout(out);
  return std::string(out.begin(), out.end());
}

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST(KeyDecoderTest, TerminalSequencesBecomePcKeys) {
  struct Case {
    std::string_view bytes;
    std::string keys;
  };
  const Case cases[] = {
      {"a", "a"},
      {"\r", "\r"},
      {"\x7f", "\b"},  // the Backspace key
      {"\x1b[A", Ext(72)},
      {"\x1b[B", Ext(80)},
      {"\x1b[C", Ext(77)},
      {"\x1b[D", Ext(75)},
      {"\x1bOA", Ext(72)},
      {"\x1b[H", Ext(71)},
      {"\x1b[F", Ext(79)},
      {"\x1bOH", Ext(71)},
      {"\x1b[1~", Ext(71)},
      {"\x1b[4~", Ext(79)},
      {"\x1b[2~", Ext(82)},
      {"\x1b[3~", Ext(83)},
      {"\x1b[5~", Ext(73)},
      {"\x1b[6~", Ext(81)},
      {"\x1bOP", Ext(59)},
      {"\x1bOS", Ext(62)},
      {"\x1b[11~", Ext(59)},
      {"\x1b[15~", Ext(63)},
      {"\x1b[21~", Ext(68)},
      {"\x1b[24~", Ext(134)},
      {"\x1b[[A", Ext(59)},
      {"\x1b[1;5C", Ext(77)},  // modifiers are ignored
      {"\x1b" "c", Ext(46)},   // Alt-C
      {"\x1bh", Ext(35)},
      {"\x1bK", Ext(37)},
      {"\x1bz", Ext(44)},
      {"\x1b" "1", Ext(120)},
      {"\x1b", "\x1b"},  // lone ESC after the delay
      {"\x1b\x1b[A", "\x1b" + Ext(72)},
      {"\x1b[99~", ""},  // unknown: dropped
      {"\x1b[", ""},     // unfinished: dropped
      {"\x1b[A\x1b[Bx", Ext(72) + Ext(80) + "x"},
      {"\xC3\xA9", "\x82"},  // UTF-8 é is code page 437 130
      {"\xE2\x94\x82", "\xB3"},
      {"\xE2\x82\xAC", ""},  // no code page 437 form
      // Bytes that start no valid character are the code page 437 ones they
      // are, so a terminal sending code page 437 keeps working.
      {"\x82", "\x82"},
      {"\xC3" "a", "\xC3" "a"},
      {"\xE2\x94" "a", "\xE2\x94" "a"},
      {"\xC0\xAF", "\xC0\xAF"},      // over-long "/"
      {"\xE0\x80\xAF", "\xE0\x80\xAF"},  // over-long too
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // a surrogate is no character
      {"\xFF", "\xFF"},
      {"\xC3", "\xC3"},  // nothing followed within the delay
      // A NUL is Ctrl-@ (0 and scan code 3), never a prefix that turns the
      // next byte into a scan code ("#" is Alt-H's, "%" Alt-K's).
      {std::string_view("\0#", 2), Ext(3) + "#"},
      {std::string_view("\x1b\0%", 3), "\x1b" + Ext(3) + "%"},
      {"\x1b\xC3\xA9", "\x1b\x82"},  // ESC, then é
      {"\x1b!", "\x1b!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoderTest, ACallerHasNoAltKeys) {
  const auto caller = KeyDecoder::Source::Caller;
  EXPECT_EQ(Decode("\x1bx", true, caller), "x");
  EXPECT_EQ(Decode("\x1b\x1b[D", true, caller), "\x1b" + Ext(75));
  EXPECT_EQ(Decode("\x1b\x7f", true, caller), "\b");
  EXPECT_EQ(Decode("\x1b", true, caller), "\x1b");
  EXPECT_EQ(Decode("\x1bOD\x1b[3~", true, caller), Ext(75) + Ext(83));
}

TEST(KeyDecoderTest, EscWaitsForWhatFollows) {
  KeyDecoder d;
  std::deque<uint8_t> out;
  d.Feed(27, out);
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(out.empty());
  d.Feed('[', out);
  d.Feed('6', out);
  EXPECT_TRUE(out.empty());
  d.Feed('~', out);
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(std::string(out.begin(), out.end()), Ext(81));
}

TEST(KeyDecoderTest, EndlessParametersAreDropped) {
  EXPECT_EQ(Decode("\x1b[" + std::string(100, '1') + "Ax"), "x");
}

}  // namespace

// Turns the bytes a terminal sends for keys into PC keys. A state machine fed
// one byte at a time; its state survives between reads, so a sequence split
// across reads is still one key.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class KeyDecoder {
 public:
  // Who types: the sysop's own keyboard, where ESC and a letter is the Alt
  // key, or a caller, whose keys are never the sysop's Alt keys: there ESC and
  // an ordinary key is that key alone.
  enum class Source { Local, Caller };
  explicit KeyDecoder(Source source = Source::Local) : source_(source) {}

  // Feeds one byte; finished keys are appended to `out`.
  void Feed(uint8_t byte, std::deque<uint8_t>& out);
  // True while a sequence is half read (an ESC waiting for what follows).
  bool Pending() const { return !seq_.empty() || utf8Left_ > 0; }
  // Nothing more came within the delay: a lone ESC is the ESC key; an
  // unfinished escape sequence is dropped; the bytes of an unfinished UTF-8
  // character are code page 437 characters of their own.
  void Timeout(std::deque<uint8_t>& out);
  Source source() const { return source_; }

 private:
  void FinishEscape(std::deque<uint8_t>& out);
  void FeedUtf8(uint8_t byte, std::deque<uint8_t>& out);

  void FlushUtf8Bytes(std::deque<uint8_t>& out);

  Source source_;
  std::string seq_;  // bytes since the ESC
  char32_t utf8_ = 0;
  int utf8Left_ = 0;
  std::string utf8Bytes_;  // the bytes of the character being read
  bool discarding_ = false;
};

// PC scan code of the Alt form of a letter or digit; 0 when it has none.
uint8_t AltScanCode(uint8_t ch);

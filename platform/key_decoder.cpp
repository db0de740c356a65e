#include "key_decoder.h"

#include "cp437.h"

namespace {

constexpr uint8_t Esc = 27;
constexpr size_t MaxSequence = 16;  // longer "sequences" are garbage and dropped

void Extended(std::deque<uint8_t>& out, uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

// Final letter of CSI or SS3 sequences to a scan code; 0 for none.
uint8_t ScanOfFinal(char final) {
  switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'K': return 79;  // End, as ANSI BBS terminals send it
    case 'P': return 59;  // F1-F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // Shift-Tab
    default: return 0;
  }
}

// "ESC [ n ~" keys.
uint8_t ScanOfTilde(int n) {
  switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Insert
    case 3: return 83;          // Delete
    case 4: case 8: return 79;  // End
    case 5: return 73;          // Page Up
    case 6: return 81;          // Page Down
    case 11: return 59;         // F1-F5
    case 12: return 60;
    case 13: return 61;
    case 14: return 62;
    case 15: return 63;
    case 17: return 64;         // F6-F10
    case 18: return 65;
    case 19: return 66;
    case 20: return 67;
    case 21: return 68;
    case 23: return 133;        // F11, F12
    case 24: return 134;
    default: return 0;
  }
}

uint8_t Cp437Of(char32_t c) {
  for (int i = 128; i < 256; ++i) {
    if (Cp437Glyph(static_cast<uint8_t>(i)) == c) return static_cast<uint8_t>(i);
  }
  return 0;
}

}  // namespace

uint8_t AltScanCode(uint8_t ch) {
  static constexpr uint8_t Letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') return Letters[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return Letters[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(120 + (ch - '1'));
  if (ch == '0') return 129;
  return 0;
}

void KeyDecoder::Feed(uint8_t byte, std::deque<uint8_t>& out) {
  if (utf8Left_ > 0 || (seq_.empty() && byte >= 0x80)) {
    FeedUtf8(byte, out);
    return;
  }
  if (discarding_) {
    // The rest of an over-long sequence, up to its final byte.
    if (byte >= 0x40 && byte <= 0x7E) discarding_ = false;
    return;
  }
  if (seq_.empty()) {
    if (byte == Esc) {
      seq_.push_back(static_cast<char>(byte));
    } else if (byte == 127) {
      out.push_back(8);  // the terminal's Backspace key is the PC's backspace
    } else if (byte == 0) {
      // Ctrl-@ (Ctrl-Space on most terminals). A bare 0 would make the byte
      // after it pass for a scan code, so that Ctrl-@ then "#" hung up the
      // caller; the PC keyboard gives it as 0 followed by scan code 3.
      Extended(out, 3);
    } else {
      out.push_back(byte);
    }
    return;
  }
  seq_.push_back(static_cast<char>(byte));
  FinishEscape(out);
}

void KeyDecoder::FinishEscape(std::deque<uint8_t>& out) {
  const uint8_t second = static_cast<uint8_t>(seq_[1]);
  if (seq_.size() == 2) {
    if (second == '[' || second == 'O') return;  // a sequence begins
    seq_.clear();
    if (second == Esc) {  // ESC ESC: the first is the ESC key, the second may start a sequence
      out.push_back(Esc);
      seq_.push_back(static_cast<char>(Esc));
      return;
    }
    if (source_ == Source::Caller) {
      // A caller's ESC and a key: the key as if alone.
      Feed(second, out);
    } else if (const uint8_t scan = AltScanCode(second)) {
      Extended(out, scan);
    } else if (second == 127 || second == 8) {
      Extended(out, 14);  // Alt-Backspace
    } else if (second == '\r') {
      Extended(out, 28);  // Alt-Enter
    } else {
      // ESC and then an ordinary key: the key is read as if alone, so that a
      // NUL or the start of a UTF-8 character after the ESC keeps its meaning.
      out.push_back(Esc);
      Feed(second, out);
    }
    return;
  }
  const char last = seq_.back();
  if (second == 'O') {  // SS3: one final character
    seq_.clear();
    if (const uint8_t scan = ScanOfFinal(last)) Extended(out, scan);
    return;
  }
  // CSI. The Linux console sends F1-F5 as ESC [ [ A to E.
  if (seq_.size() == 3 && last == '[') return;
  if (seq_.size() == 4 && seq_[2] == '[') {
    seq_.clear();
    if (last >= 'A' && last <= 'E') Extended(out, static_cast<uint8_t>(59 + (last - 'A')));
    return;
  }
  if (last >= 0x30 && last <= 0x3F) {  // parameter bytes
    if (seq_.size() > MaxSequence) {
      seq_.clear();
      discarding_ = true;
    }
    return;
  }
  const std::string params = seq_.substr(2, seq_.size() - 3);
  seq_.clear();
  if (last == '~') {
    int n = 0;
    for (char c : params) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      if (n > 1000) break;
    }
    if (const uint8_t scan = ScanOfTilde(n)) Extended(out, scan);
    return;
  }
  // Modifier parameters (ESC [ 1 ; 5 A) are ignored: the key is the final letter.
  if (const uint8_t scan = ScanOfFinal(last)) Extended(out, scan);
}

void KeyDecoder::FeedUtf8(uint8_t byte, std::deque<uint8_t>& out) {
  if (utf8Left_ == 0) {
    // C0, C1 and F5 to FF never start a valid character, nor does a stray
    // continuation byte: such a byte is the code page 437 character it is,
    // so that a terminal sending code page 437 keeps working.
    if (byte >= 0xC2 && byte < 0xE0) {
      utf8_ = byte & 0x1F;
      utf8Left_ = 1;
    } else if (byte >= 0xE0 && byte < 0xF0) {
      utf8_ = byte & 0x0F;
      utf8Left_ = 2;
    } else if (byte >= 0xF0 && byte < 0xF5) {
      utf8_ = byte & 0x07;
      utf8Left_ = 3;
    } else {
      out.push_back(byte);
      return;
    }
    utf8Bytes_.assign(1, static_cast<char>(byte));
    return;
  }
  if ((byte & 0xC0) != 0x80) {  // broken character: its bytes as they are, then this byte afresh
    FlushUtf8Bytes(out);
    Feed(byte, out);
    return;
  }
  utf8_ = (utf8_ << 6) | (byte & 0x3F);
  utf8Bytes_.push_back(static_cast<char>(byte));
  if (--utf8Left_ > 0) return;
  const size_t length = utf8Bytes_.size();
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (utf8_ < least || utf8_ > 0x10FFFF || (utf8_ >= 0xD800 && utf8_ <= 0xDFFF)) {
    FlushUtf8Bytes(out);  // over-long or no character: not UTF-8 after all
    return;
  }
  utf8Bytes_.clear();
  // Characters with a code page 437 form become that byte; others are dropped.
  if (const uint8_t ch = Cp437Of(utf8_)) out.push_back(ch);
}

void KeyDecoder::FlushUtf8Bytes(std::deque<uint8_t>& out) {
  for (char c : utf8Bytes_) out.push_back(static_cast<uint8_t>(c));
  utf8Bytes_.clear();
  utf8Left_ = 0;
}

void KeyDecoder::Timeout(std::deque<uint8_t>& out) {
  if (seq_.size() == 1) out.push_back(Esc);
  seq_.clear();
  FlushUtf8Bytes(out);
  discarding_ = false;
}

/*
 * Turns the kit's configuration lines, its command line and the caller's drop file into fields of
 * DoorSession. The small text and number helpers at the top serve all three parsers, and a number
 * that cannot be read mostly counts as 0. ParseKitConfig picks the drop file format,
 * ParseCommandLine may clear it again, and ParseDropFile and DropFileName need it set. So the
 * configuration must be parsed first, and the drop file only when DropFile is not null.
 */
#include "setup_parse.h"

#include <algorithm>
#include <cctype>

namespace {

// Line n (from 1); a file that ends early reads as empty lines.
const std::string& Line(const std::vector<std::string>& lines, size_t n) {
  // A static, because the function returns a reference that must outlive the call.
  static const std::string empty;
  return n <= lines.size() ? lines[n - 1] : empty;
}

// Maps 0, 1 and 2 to the session's 1, 3 and 5; any other code passes through unchanged.
int Emulation(long dorinfoCode) {
  switch (dorinfoCode) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 5;
    default: return static_cast<int>(dorinfoCode);
  }
}

// One leading blank and every trailing blank off, as DORINFO numbers are read.
std::string DorInfoNumberText(std::string_view text) {
  // Just one leading blank goes here, but ReadWholeNumber skips the rest. The trailing blanks
  // matter more, since it refuses a number followed by anything.
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// Control bytes and 127 are dropped before the length is cut, so they use up none of the
// kDropTextMax characters. Bytes from 128 up are kept, as the unsigned compare sees them above 32.
std::string DropFileText(std::string_view text) {
  std::string kept;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) kept.push_back(c);
  }
  if (kept.size() > kDropTextMax) kept.resize(kDropTextMax);
  return kept;
}

long DropFileMinutes(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits > i && digits == text.size()) {
    // Only digits: read saturating, so 2147483648 and more is a long time,
    // not a number that failed to read.
    long value = 0;
    // The cap is applied after each digit, so value never grows beyond kDropMinutesMax however
    // long the text is.
    for (; i < digits; ++i) value = std::min(value * 10 + (text[i] - '0'), kDropMinutesMax);
    return value;
  }
  // Text that is not plain digits comes here: "-5" is held to 0, "$10" reads as 16, and "45 " with
  // its trailing blank fails and gives 0.
  const long value = NumberOrZero(text);
  return std::clamp(value, 0L, kDropMinutesMax);
}

// Takes leading blanks, one sign, an optional $ for hexadecimal, then digits to the very end of
// the text. "-$1F" gives -31; "", "+", "$" and "12x" fail. On failure *value is left untouched,
// which NumberOrZero relies on for its 0.
bool ReadWholeNumber(std::string_view text, long* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::toupper(c) - 'A' + 10;
    } else {
      return false;
    }
    v = v * base + digit;
    // Checked after each digit, so a long run of digits stops early instead of growing on. The
    // largest size accepted is 2147483647, with either sign.
    if (v > 0x7FFFFFFFL) return false;  // no number the kit reads comes near this
  }
  *value = negative ? -v : v;
  return true;
}

long NumberOrZero(std::string_view text) {
  long v = 0;
  return ReadWholeNumber(text, &v) ? v : 0;
}

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string UpperCase(std::string_view text) {
  std::string s(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // characters above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string JoinName(const std::string& first, const std::string& last) {
  return last.empty() ? first : first + " " + last;
}

// Splits at the first blank, so "A B C" becomes "A" and "B C", and JoinName puts the same text
// together again. A name without a blank is all first name.
void SplitName(const std::string& name, std::string* first, std::string* last) {
  const size_t blank = name.find(' ');
  if (blank == std::string::npos) {
    *first = name;
    last->clear();
  } else {
    *first = name.substr(0, blank);
    *last = name.substr(blank + 1);
  }
}

// badValue is written only when a problem is returned. The names are stored before the checks, so
// a failed parse still leaves them changed in s.
KitConfigProblem ParseKitConfig(const std::vector<std::string>& lines, DoorSession& s, std::string* badValue) {
  s.BbsName = TrimBlanks(Line(lines, 1));
  SplitName(TrimBlanks(Line(lines, 2)), &s.SysopFirstName, &s.SysopLastName);
  s.SysopName = JoinName(s.SysopFirstName, s.SysopLastName);

  const std::string type = UpperCase(TrimBlanks(Line(lines, 3)));
  if (type == "LOCAL") {
    s.DropFile = nullptr;
  } else if (const wall::DropFileFormat* format = wall::DropFileFormatOfDosName(type)) {
    s.DropFile = format;
  } else {
    *badValue = type;
    return KitConfigProblem::BadDropFileType;
  }

  const std::string rate = TrimBlanks(Line(lines, 4));
  for (const char* valid : {"0", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}) {
    if (rate == valid) {
      s.ConfigRate = static_cast<uint32_t>(NumberOrZero(rate));
      return KitConfigProblem::None;
    }
  }
  *badValue = rate;
  return KitConfigProblem::BadRate;
}

void ParseCommandLine(const std::vector<std::string>& params, DoorSession& s) {
  s.DropFilePath.clear();
  for (const std::string& p : params) {
    // Parameters without a slash, or with nothing after it, are skipped. When /D or /N is
    // repeated, the last one counts.
    if (p.size() < 2 || p[0] != '/') continue;
    // Only the switch letter goes by upper case: a path keeps its case.
    const std::string rest = p.substr(2);
    switch (std::toupper(static_cast<unsigned char>(p[1]))) {
      case 'D':
        s.DropFilePath = rest;
        // The slash lets a file name be appended directly: /Dnode1 gives "node1/". A bare /D
        // leaves the path empty, meaning the current directory.
        if (!rest.empty() && rest.back() != '/') s.DropFilePath += '/';
        break;
      // Overrides the format from the configuration, so this has to run after ParseKitConfig,
      // which would set it again.
      case 'L': s.DropFile = nullptr; break;
      // Only the low eight bits are kept: /N300 gives node 44, and text that is no number gives 0.
      case 'N': s.Node = static_cast<uint8_t>(NumberOrZero(rest) & 0xFF); break;
      case 'B': break;  // the rate always comes from the drop file
      case 'S': s.StdioSwitch = true; break;
      default: break;
    }
  }
}

// Answers from the parameters alone, without needing or changing the session. A help request in
// first place says no, and /L wins over /S in either order.
bool CallerOnStdio(const std::vector<std::string>& params) {
  if (!params.empty() && (params[0] == "?" || params[0] == "/?")) return false;
  bool stdio = false;
  for (const std::string& p : params) {
    if (p.size() < 2 || p[0] != '/') continue;
    const int letter = std::toupper(static_cast<unsigned char>(p[1]));
    if (letter == 'L') return false;
    stdio |= letter == 'S';
  }
  return stdio;
}

std::string DropFileKindsText() {
  std::vector<std::string_view> kinds = {"LOCAL"};
  for (const wall::DropFileFormat& format : wall::DropFileFormats()) {
    if (!format.dos.setupName.empty()) kinds.push_back(format.dos.setupName);
  }
  std::string text;
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Two names are joined by " and " alone; with three, the result has the form "LOCAL, X and Y".
    if (i > 0) text += i + 1 == kinds.size() ? " and " : ", ";
    text += kinds[i];
  }
  return text;
}

// Dereferences DropFile, so it must not be called for a local login.
std::string DropFileName(const DoorSession& s) { return UpperCase(s.DropFile->fileName(s.Node)); }

void ParseDropFile(const std::vector<std::string>& lines, DoorSession& s) {
  using wall::DropField;
  const wall::DosReading& reading = s.DropFile->dos;
  const wall::DropFileFields fields = s.DropFile->read(lines);
  // Each field of the layout; one past the end of the file reads as empty.
  auto with = [&fields](DropField f, auto use) {
    // A field the layout lacks leaves the session's value as it was, while one in the layout but
    // absent from the file is used as empty text. An absent minutes line therefore sets the time
    // limit to 0.
    if (fields.InLayout(f)) use(fields.Text(f).value_or(std::string()));
  };
  auto number = [&reading](const std::string& text) {
    return reading.numbersPadded ? DorInfoNumberText(text) : text;
  };
  // Starts as remote; the port and rate fields below can only turn local mode on.
  s.LocalMode = false;
  with(DropField::ComPort, [&](const std::string& port) {
    // For "COM2:" the character at index 3 gives port 2. The other way of reading takes that one
    // character alone, and text too short to have it gives port 0, a local login.
    if (reading.portRunsOn) {
      // "COM2:" without "COM" and the colon.
      std::string digits = port.size() > 3 ? port.substr(3, 1) : std::string();
      if (port.size() > 5) digits += port.substr(5);
      s.FossilPort = static_cast<int>(NumberOrZero(digits));
    } else {
      const unsigned char digit = port.size() >= 4 ? static_cast<unsigned char>(port[3]) : 0;
      s.FossilPort = std::isdigit(digit) ? digit - '0' : 0;
    }
    if (s.FossilPort == 0) s.LocalMode = true;
  });
  // The port opens at the rate between computer and modem.
  with(DropField::LockedRate, [&](const std::string& text) {
    const long rate = NumberOrZero(text);
    s.ConnectRate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
  });
  with(DropField::RateWords, [&](const std::string& text) {
    const std::string rateLine = UpperCase(text);
    const size_t baud = rateLine.find("BAUD");
    // Cuts off the word and the character before it: in "2400 BAUD,N,8,1" BAUD is at 5, so "2400"
    // is taken. Without the word, taken is empty, the rate is 0 and the login is local.
    std::string taken = baud != std::string::npos && baud > 0 ? rateLine.substr(0, baud - 1) : std::string();
    if (!taken.empty() && taken.front() == ' ') taken.erase(0, 1);
    const long rate = NumberOrZero(taken);
    s.ConnectRate = rate > 0 ? static_cast<uint32_t>(rate) : 0;
    if (taken == "LOCA" || taken == "LOCAL" || s.ConnectRate == 0) s.LocalMode = true;
  });
  with(DropField::UserName, [&](const std::string& text) { s.UserName = DropFileText(text); });
  with(DropField::FirstName, [&](const std::string& first) {
    s.UserName = DropFileText(JoinName(first, fields.Text(DropField::LastName).value_or(std::string())));
  });
  // The 52-line DOOR.SYS of today's BBS packages has the caller's handle on
  // line 36; line 10 is the real name.
  with(DropField::Handle, [&](const std::string& text) {
    // Runs after the name fields so that a handle replaces the real name; one that is empty or all
    // blanks leaves the name alone.
    if (std::string handle = DropFileText(text); handle.find_first_not_of(' ') != std::string::npos) {
      s.UserName = handle;
    }
  });
  with(DropField::Minutes, [&](const std::string& text) {
    long minutes = DropFileMinutes(number(text));
    // A minutesMost of 0 means the format sets no limit of its own.
    if (reading.minutesMost > 0 && minutes > reading.minutesMost) minutes = reading.minutesMost;
    s.TimeLimit = static_cast<int32_t>(minutes);
  });
  with(DropField::Graphics, [&](const std::string& graphics) {
    // The match is exact, so lower case "gr" or an empty line gives plain text.
    s.Emulation = graphics == "GR" ? 3 : graphics == "RIP" ? 5 : 1;
  });
  with(DropField::EmulationCode, [&](const std::string& code) { s.Emulation = Emulation(NumberOrZero(number(code))); });
}

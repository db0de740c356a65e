/*
 * Turns drop files into caller fields and a caller back into drop files, with one table row for
 * each layout. The lookups return a pointer to a row, and callers work through the function
 * pointers it holds. Three layouts are maps from line numbers to fields that go through one shared
 * reader; door32.sys is read in sequence, since skipped blank lines there move what follows. Texts
 * are stored as strings, without checking or converting numbers.
 */
#include "drop_file.h"

namespace wall {

namespace {

// Each line n (from 1) of `map` read into its field; a line past the end of
// the file leaves its field without a text.
struct LineField {
  size_t line;
  DropField field;
};

// Fields absent from `map` stay out of the layout, a different state from a mapped line the file
// is too short for. With two lines, the DOOR.SYS map sets ComPort and Rate and marks its other
// eleven fields missing.
DropFileFields ReadLines(const std::vector<std::string>& lines, std::span<const LineField> map) {
  DropFileFields fields;
  for (const LineField& m : map) {
    if (m.line <= lines.size()) {
      fields.Set(m.field, lines[m.line - 1]);
    } else {
      fields.SetMissing(m.field);
    }
  }
  return fields;
}

std::string Lines(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// DOOR.SYS: 32 lines, or 52 with the caller's handle on line 36.
constexpr LineField kDoorSysLines[] = {
    {1, DropField::ComPort},    {2, DropField::Rate},      {4, DropField::Node},
    {5, DropField::LockedRate}, {10, DropField::UserName}, {11, DropField::Location},
    {12, DropField::Phone},     {15, DropField::Security}, {19, DropField::Minutes},
    {20, DropField::Graphics},  {26, DropField::UserRecord}, {32, DropField::BirthDate},
    {36, DropField::Handle},
};

DropFileFields ReadDoorSys(const std::vector<std::string>& lines) { return ReadLines(lines, kDoorSysLines); }

// The serial variant, for a caller on COM port 1.
std::string WriteDoorSys(const DropFileCaller& c) {
  const std::string rate = std::to_string(c.rate);
  const std::string lines[] = {
      "COM1:", rate, "8", std::to_string(c.node), rate, "Y", "Y", "Y", "Y",
      c.realName,                           // 10: the caller's name
      "Loopback",                           // 11: location
      "000-000-0000", "000-000-0000", "",   // 12-14: phones, password
      std::to_string(c.security),           // 15
      "1", "12/22/26",                      // 16-17: calls, last call
      std::to_string(c.minutesLeft * 60),   // 18: seconds left
      std::to_string(c.minutesLeft),        // 19: minutes left
      "GR", "25", "N", "", "", "12/31/99",  // 20-25
      std::to_string(c.userRecord),         // 26
      "Y", "0", "0", "0", "999999",         // 27-31
      "01/01/80",                           // 32: birth date
  };
  return Lines(lines);
}

constexpr LineField kDorInfoLines[] = {
    {4, DropField::ComPort},   {5, DropField::RateWords},  {7, DropField::FirstName},
    {8, DropField::LastName},  {9, DropField::Location},   {10, DropField::EmulationCode},
    {11, DropField::Security}, {12, DropField::Minutes},
};

DropFileFields ReadDorInfo(const std::vector<std::string>& lines) { return ReadLines(lines, kDorInfoLines); }

constexpr LineField kVividLines[] = {
    {1, DropField::UserRecord},  {2, DropField::UserName},  {3, DropField::RealName},
    {4, DropField::Location},    {6, DropField::Minutes},   {7, DropField::Security},
    {10, DropField::CommHandle}, {11, DropField::Rate},     {12, DropField::LockedRate},
    {13, DropField::Phone},      {14, DropField::BirthDate},
};

DropFileFields ReadVivid(const std::vector<std::string>& lines) { return ReadLines(lines, kVividLines); }

// door32.sys is read as a stream: a number is the first word of the next
// line that holds one (blank lines before it are skipped, the rest of its
// line is dropped); a text is the next line whole.
DropFileFields ReadDoor32(const std::vector<std::string>& lines) {
  DropFileFields fields;
  size_t next = 0;  // index of the next line to read
  auto number = [&](DropField f) {
    // No line is left, so the field is missing. When lines remain but all are blank, the loop
    // below uses them up and the field gets an empty text instead.
    if (next >= lines.size()) return fields.SetMissing(f);
    std::string word;
    while (next < lines.size()) {
      const std::string& line = lines[next++];
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos) continue;
      const size_t end = line.find_first_of(" \t", start);
      // With no blank after the word, npos as the length takes the rest of the line. For " 2
      // telnet", start is 1 and end is 2, which gives "2".
      word = line.substr(start, end == std::string::npos ? end : end - start);
      break;
    }
    fields.Set(f, word);
  };
  auto text = [&](DropField f) {
    // A blank line is an empty text here; skipping it would take the next field's line and shift
    // everything after it.
    if (next < lines.size()) {
      fields.Set(f, lines[next++]);
    } else {
      fields.SetMissing(f);
    }
  };
  // These calls must keep the file's line order, since each one starts where the one before
  // stopped.
  number(DropField::CommType);
  number(DropField::CommHandle);
  number(DropField::Rate);
  text(DropField::BbsSoftware);
  number(DropField::UserRecord);
  text(DropField::RealName);
  text(DropField::UserName);
  number(DropField::Security);
  number(DropField::Minutes);
  return fields;
}

// The eleven lines: the nine above, then emulation and node.
std::string WriteDoor32(const DropFileCaller& c) {
  // The real name goes before the alias because the reader takes RealName and then UserName.
  // Reading ends after the minutes, so emulation and node do not come back as fields.
  const std::string lines[] = {
      std::to_string(c.commType),   std::to_string(c.handle),   std::to_string(c.rate),
      c.bbsSoftware,                std::to_string(c.userRecord), c.realName,
      c.alias,                      std::to_string(c.security), std::to_string(c.minutesLeft),
      std::to_string(c.emulation),  std::to_string(c.node),
  };
  return Lines(lines);
}

std::string WithNode(std::string_view before, int node, std::string_view after) {
  return std::string(before) + std::to_string(node) + std::string(after);
}

// The table lives as long as the program, so pointers and spans to its rows stay valid. Two rows
// have a null write, which a caller must test for before calling it.
constexpr DropFileFormat kFormats[] = {
    {.name = "DOOR.SYS",
     .fileName = [](int) { return std::string("DOOR.SYS"); },
     .fallbackName = {},
     .read = ReadDoorSys,
     .write = WriteDoorSys,
     .handsOverConnection = false,
     .win32Type = 3,
     .dos = {.setupName = "DOOR.SYS", .portRunsOn = true, .numbersPadded = false, .minutesMost = 999}},
    {.name = "DORINFOn.DEF",
     .fileName = [](int node) { return WithNode("DORINFO", node, ".DEF"); },
     .fallbackName = "DORINFO1.DEF",
     .read = ReadDorInfo,
     .write = nullptr,
     .handsOverConnection = false,
     .win32Type = 2,
     .dos = {.setupName = "DORINFO.DEF", .portRunsOn = false, .numbersPadded = true, .minutesMost = 0}},
    {.name = "door32.sys",
     .fileName = [](int) { return std::string("door32.sys"); },
     .fallbackName = {},
     .read = ReadDoor32,
     .write = WriteDoor32,
     .handsOverConnection = true,
     .win32Type = 4,
     .dos = {}},
    {.name = "VIVIDn.SYS",
     .fileName = [](int node) { return WithNode("VIVID", node, ".SYS"); },
     .fallbackName = {},
     .read = ReadVivid,
     .write = nullptr,
     .handsOverConnection = false,
     .win32Type = 1,
     .dos = {}},
};

}  // namespace

std::span<const DropFileFormat> DropFileFormats() { return kFormats; }

const DropFileFormat* DropFileFormatOfWin32Type(int type) {
  for (const DropFileFormat& f : kFormats) {
    // Zero marks a row this kit does not read, so a query of 0 must not match one.
    if (f.win32Type != 0 && f.win32Type == type) return &f;
  }
  return nullptr;
}

const DropFileFormat* DropFileFormatOfDosName(std::string_view name) {
  for (const DropFileFormat& f : kFormats) {
    // Two rows have no set-up name; without the first test an empty query would return the
    // door32.sys row.
    if (!f.dos.setupName.empty() && f.dos.setupName == name) return &f;
  }
  return nullptr;
}

const DropFileFormat* DropFileFormatNamed(std::string_view name) {
  for (const DropFileFormat& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace wall

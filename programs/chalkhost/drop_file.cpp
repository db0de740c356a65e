/*
 * Turns one Caller into the text of a door's drop file and puts finished text on disk. The two
 * builders touch no file: each returns a string whose lines all end in CR LF, which can then be
 * passed to WriteFileWhole. A door knows the fields only by their line position, so the order of
 * the lines is the format and a name must not contain a line break.
 */
#include "drop_file.h"

#include "platform/file_replace.h"

std::string Door32SysText(const Caller& c) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\r\n"; };
  line(std::to_string(c.commType));
  line(std::to_string(c.handle));
  line(std::to_string(c.rate));
  line(c.bbsSoftware);
  line(std::to_string(c.userRecord));
  line(c.realName);
  line(c.alias);
  line(std::to_string(c.security));
  line(std::to_string(c.minutesLeft));
  line(std::to_string(c.emulation));
  line(std::to_string(c.node));
  return t;
}

std::string DoorSysText(const Caller& c) {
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
  std::string t;
  for (const std::string& line : lines) t += line + "\r\n";
  return t;
}

bool WriteFileWhole(const std::string& path, const std::string& text, std::string& error) {
  return ReplaceFileAtomically(path, text, 0644, &error);
}

// DoorStartup: the kit's configuration lines, the command line, the drop
// file or a local login, then the transport and the status bar. Every
// failure is shown on the local console and ends the program.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

#include "comm_routines.h"
#include "kit_state.h"
#include "doorkit.h"
#include "drop_file.h"
#include "oneliner_text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/wait.h"

void (*DoorCreatePort)(int32_t kind) = CommCreate;

namespace {

constexpr size_t ConfigLineLength = 60;
// Arguments past the fifteenth are ignored. DoorCallerOnStdio and DoorParseCommandLine share this
// limit, so both see the same switches.
constexpr size_t MaxParameters = 15;
// Counts the prefix and the letter too, which leaves 33 characters for the value of /N.
constexpr size_t ParameterLength = 35;

// With the caller on standard output the local console shows nowhere, so a
// start-up problem also goes to standard error, where a BBS's log catches it.
bool callerOnStdio = false;

// Drops colour codes and line ends and adds one line end of its own: "|07% |03u|11nable" is logged
// as "% unable". A pipe that starts no code stays in the text.
void AlsoToStderr(std::string_view message) {
  if (!callerOnStdio) return;
  std::string plain;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '|' && DoorPipeCode(message.substr(i, 3))) {
      // With the loop's own step this passes the three characters of the code.
      i += 2;
    } else if (message[i] != '\r' && message[i] != '\n') {
      plain += message[i];
    }
  }
  std::fprintf(stderr, "%s\n", plain.c_str());
}

// DoorHalt throws, so this never returns and callers go on as if the check had passed. The exit
// codes used here are 1 for a missing configuration file, 2 for a bad one, 4 for a missing drop
// file and 5 for a transport that did not open.
[[noreturn]] void Fail(std::string_view message, int exitCode) {
  DoorLocalWrite(message);
  AlsoToStderr(message);
  DoorAlarm();
  DoorHalt(exitCode);
}

// Text files the kit reads (configuration and drop files) are read whole
// with shared access; a file that never opens ends the program.
std::vector<std::string> ReadLines(const std::string& path) {
  std::optional<std::string> content = ReadFileShared(path);
  if (!content) {
    LocalConsole().Write("Error accessing file!\r\n");
    DoorHalt(0);
  }
  return SplitLines(*content);
}

std::string WithSlash(std::string dir) {
  // An empty path stays empty and means the current directory; a slash added to it would name the
  // root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string Upper(std::string_view text) {
  std::string s(text);
  // toupper is undefined for negative values, which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The digit in the 4th place of a line such as COM1: as the port number;
// 0 or a non-digit means no port.
void ReadPortLine(const std::string& line, DoorSession& s) {
  // "COM1:" gives 1. A line shorter than four characters gives 0, and so a local caller, just like
  // "COM0:".
  const int digit = line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[3])) ? line[3] - '0' : 0;
  s.CommHandle = digit;
  if (digit == 0) s.LocalMode = true;
}

// "38400 BAUD,N,8,1": the first word is the rate.
int32_t RateOfWords(const std::string& line) {
  const size_t start = line.find_first_not_of(' ');
  std::string word = start == std::string::npos ? std::string() : line.substr(start);
  // Without a space find gives npos and the whole word is kept. A blank line ends up as rate 0.
  return DoorNumber(word.substr(0, word.find(' ')));
}

}  // namespace

// DoorKitInit asks this before the command line is parsed, to decide whether the terminal may be
// used, so the parameters are scanned here on their own. The answer is also kept for AlsoToStderr.
bool DoorCallerOnStdio(const std::vector<std::string>& params) {
  bool stdio = false, local = false;
  for (size_t i = 0; i < params.size() && i < MaxParameters; ++i) {
    const std::string& param = params[i];
    if (i == 0 && param == "?") return false;
    if (param.size() < 2 || (param[0] != '-' && param[0] != '/')) continue;
    const int letter = std::toupper(static_cast<unsigned char>(param[1]));
    stdio |= letter == 'S';
    local |= letter == 'L' || letter == '?';
  }
  // /L and /? win over /S wherever they stand, since the switches are gathered first and weighed
  // here.
  callerOnStdio = stdio && !local;
  return callerOnStdio;
}

std::string DoorCut(std::string_view text, size_t length) { return std::string(text.substr(0, length)); }

// Takes leading spaces, one sign and then digits up to the end. Anything else makes the whole text
// 0, a trailing space included: "12" is 12, but "12 " and "12x" are 0. Callers cannot tell such a
// failure from a real 0.
int32_t DoorNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checked at each digit, so the 64-bit value cannot overflow however long the text is. One
    // past INT32_MAX is let through because -2147483648 needs it; the same number without the
    // minus is turned away below.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

std::string DoorDropText(std::string_view text, size_t length) {
  // Control characters go first, so the length counts only the characters that are kept.
  return DoorCut(wall::DropControlCharacters(text), length);
}

// Parses like DoorNumber but differs at the ends: a number too large becomes kDoorMinutesMax
// instead of 0, so a huge limit does not turn into no time at all, and a negative one becomes 0.
int32_t DoorMinutes(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // Limiting at each digit holds the value at the maximum however many digits follow.
    value = std::min(value * 10 + (text[i] - '0'), kDoorMinutesMax);
  }
  return negative ? 0 : value;
}

// The format sorts the lines into fields, and each field present is stored in the order below.
// That order matters where one field builds on another: LastName extends the name FirstName set,
// and Handle moves the finished name to RealName. LocalMode is only ever set here, not cleared, so
// DoorParseCommandLine has to clear it first.
void DoorParseDropFile(const wall::DropFileFormat& format, const std::vector<std::string>& lines, DoorSession& s) {
  using wall::DropField;
  const wall::DropFileFields fields = format.read(lines);
  // Each field the file holds; one it ended before leaves the record as it was.
  auto with = [&fields](DropField f, auto use) {
    if (const std::optional<std::string>& text = fields.Text(f)) use(*text);
  };
  // A port or rate of 0 is a local caller, unless the BBS handed over its
  // connection: the comm type says that then.
  const bool portGiven = !format.handsOverConnection;
  with(DropField::CommType, [&](const std::string& t) { s.CommType = static_cast<uint8_t>(DoorNumber(t)); });
  with(DropField::CommHandle, [&](const std::string& t) {
    s.CommHandle = DoorNumber(t);
    if (s.CommHandle == 0 && portGiven) s.LocalMode = true;
  });
  with(DropField::ComPort, [&](const std::string& t) { ReadPortLine(t, s); });
  with(DropField::Rate, [&](const std::string& t) {
    s.ConnectRate = DoorNumber(t);
    if (s.ConnectRate == 0 && portGiven) s.LocalMode = true;
  });
  with(DropField::RateWords, [&](const std::string& t) {
    s.ConnectRate = RateOfWords(t);
    if (s.ConnectRate == 0) s.LocalMode = true;
    // Holds unless the file also has a LockedRate field, which is handled next and replaces it.
    s.LockedRate = 38400;
  });
  with(DropField::LockedRate, [&](const std::string& t) { s.LockedRate = DoorNumber(t); });
  with(DropField::Node, [&](const std::string& t) { s.Node = static_cast<uint8_t>(DoorNumber(t)); });
  with(DropField::BbsSoftware, [&](const std::string& t) { s.BbsSoftware = DoorDropText(t, 60); });
  with(DropField::UserRecord, [&](const std::string& t) { s.UserRecord = DoorNumber(t); });
  with(DropField::RealName, [&](const std::string& t) { s.RealName = DoorDropText(t, 30); });
  with(DropField::UserName, [&](const std::string& t) { s.UserName = DoorDropText(t, 30); });
  with(DropField::FirstName, [&](const std::string& t) { s.UserName = DoorDropText(t, 30); });
  with(DropField::LastName, [&](const std::string& t) {
    // The limit of 30 applies to the joined name. An empty last name adds nothing, not even the
    // space.
    if (!t.empty()) s.UserName = DoorDropText(s.UserName + " " + t, 30);
  });
  // The handle names the caller when it holds one; the name given before
  // it is the real name, which is not for showing and posting.
  with(DropField::Handle, [&](const std::string& t) {
    std::string handle = DoorDropText(t, 30);
    // A handle of nothing but spaces leaves both names as they were.
    if (handle.find_first_not_of(' ') == std::string::npos) return;
    // Must come after the name fields, as it copies the name they built; a RealName the file gave
    // is replaced.
    s.RealName = s.UserName;
    s.UserName = handle;
  });
  with(DropField::Location, [&](const std::string& t) { s.Location = DoorDropText(t, 30); });
  with(DropField::Phone, [&](const std::string& t) { s.Phone = DoorDropText(t, 14); });
  with(DropField::Security, [&](const std::string& t) { s.SecurityLevel = DoorNumber(t); });
  with(DropField::Minutes, [&](const std::string& t) { s.TimeLimit = DoorMinutes(t); });
  with(DropField::BirthDate, [&](const std::string& t) { s.BirthDate = DoorDropText(t, 8); });
  // Comes after the fields because it overrides them: the locked rate follows the connect rate,
  // and comm type 0 means a local caller even when the rate is, say, 38400.
  if (format.handsOverConnection) {
    s.LockedRate = s.ConnectRate;
    if (s.CommType == 0) s.LocalMode = true;
  }
}

// Null when no format has the session's type. The type comes from DoorReadConfig, and callers test
// the result before using it.
const wall::DropFileFormat* DoorDropFileFormat() { return wall::DropFileFormatOfWin32Type(Session.DropFileType); }

// Needs four lines, in this order: drop file type, drop file path, sysop name, BBS name. Further
// lines are ignored. It sets the path that /P may then replace, so it has to run before
// DoorParseCommandLine.
void DoorReadConfig() {
  const std::string name = Session.ConfigFileName;
  if (!FileExists(name)) Fail("|07% |03u|11nable to find |07" + name + "|11!\r\n", 1);
  const std::vector<std::string> lines = ReadLines(name);
  if (lines.size() < 4) Fail("|07% |03n|11ot enough lines in .cfg file!  read the docs!\r\n", 2);
  const int32_t type = DoorNumber(DoorCut(lines[0], ConfigLineLength));
  // A first line that is no number arrives here as 0.
  if (!wall::DropFileFormatOfWin32Type(type)) Fail("|07% |03i|11nvalid drop file type on line 1 of config file!\r\n", 2);
  Session.DropFileType = static_cast<uint8_t>(type);
  // A path is kept whole: cut, it would name another directory.
  Session.DropFilePath = WithSlash(lines[1]);
  Session.SysopName = DoorCut(DoorCut(lines[2], ConfigLineLength), 30);
  Session.BbsName = DoorCut(DoorCut(lines[3], ConfigLineLength), 40);
}

void DoorHelpScreen() {
  ConsoleModel& console = LocalConsole();
  console.Write("\r\n");
  DoorLocalWrite("|08[|10c|02ommand |10l|02ine |10h|02elp|08]\r\n");
  console.Write("\r\n");
  DoorLocalWrite(" |07usage: |10" + ProgramPath() + " |02[|08{|10-/|08}|02][|10command|02][|10paramaters|02]" + "\r\n");
  console.Write("\r\n");
  DoorLocalWrite(" |07note: both \"/\" and \"-\" will work as the command line prefix\r\n");
  console.Write("\r\n");
  // Colour 7 on the background in use, with the blink bit cleared: 0x9A becomes 0x17.
  console.SetAttr(static_cast<uint8_t>((console.Attr() & 0x70) | 7));
  for (const char* line : {" Paramaters:", "", "   /L               : local mode (no modem i/o)",
                           "   /N<node #>       : load node <node #>", "   /P<path>         : specify drop file path",
                           "   /?               : this help screen",
                           "   /S               : caller on standard input/output",
                           "   /R               : door32.sys socket without telnet",
                           "   /C<addr>:<port>  : connect to the bbs at a loopback address", ""}) {
    console.Write(line);
    console.Write("\r\n");
  }
}

// Starts by resetting every switch and the node, so nothing from an earlier parse remains. Unknown
// switches are skipped, and when one is repeated the last wins. DropFilePath is not reset: without
// /P the path from the configuration stays.
void DoorParseCommandLine(const std::vector<std::string>& params) {
  Session.LocalMode = false;
  Session.LocalSwitch = false;
  Session.StdioSwitch = false;
  Session.RawSocketSwitch = false;
  Session.ConnectSwitch = false;
  Session.ConnectAddress.clear();
  Session.Node = 1;
  for (size_t i = 0; i < params.size() && i < MaxParameters; ++i) {
    const std::string& param = params[i];
    if (param.size() < 2 || (param[0] != '-' && param[0] != '/')) continue;
    // Only the letter after the prefix selects the switch, and the rest is its value: "/N2" gives
    // "2", and "/local" counts as /L.
    const std::string rest = param.substr(2);
    switch (std::toupper(static_cast<unsigned char>(param[1]))) {
      case 'L':
        // Just noted here; LocalMode itself is set by DoorLocalLogin.
        Session.LocalSwitch = true;
        break;
      case 'N': {
        const int32_t node = DoorNumber(DoorCut(rest, ParameterLength - 2));
        // The node is kept in one byte. /N0, /N300 and /Nx all give node 1 instead of a wrapped
        // number.
        Session.Node = node >= 1 && node <= 255 ? static_cast<uint8_t>(node) : 1;
        break;
      }
      case 'P':
        Session.DropFilePath = rest;  // as typed, whole
        break;
      case 'S':
        Session.StdioSwitch = true;
        break;
      case 'R':
        Session.RawSocketSwitch = true;
        break;
      case 'C':
        Session.ConnectSwitch = true;
        Session.ConnectAddress = rest;  // checked when the door connects
        break;
      case '?':
        DoorHelpScreen();
        // Throws, so the case needs no break.
        DoorHalt(0);
      default:
        break;
    }
  }
  // Gives a path from /P its slash; one from the configuration already has it and is unchanged.
  Session.DropFilePath = WithSlash(Session.DropFilePath);
}

// Needs the type and path from the configuration and the node from the command line, because the
// file name may depend on the node. The name is looked up without regard to case, and the format's
// fallback name is tried only when the first is not there.
void DoorReadDropFile() {
  const wall::DropFileFormat* format = DoorDropFileFormat();
  if (!format) format = wall::DropFileFormatNamed("door32.sys");
  const std::string name = Upper(format->fileName(Session.Node));
  const std::string& dir = Session.DropFilePath;
  std::optional<std::string> path = FindFileNoCase(dir, name);
  if (!path && !format->fallbackName.empty()) path = FindFileNoCase(dir, std::string(format->fallbackName));
  // Names the first choice, even when a fallback was tried as well.
  if (!path) Fail("|07% |03u|11nable to find |15" + dir + name + "\r\n", 4);
  DoorParseDropFile(*format, ReadLines(*path), Session);
}

// Fills the session with what a drop file would otherwise give, asking only for the name. Node
// keeps its value from the command line.
void DoorLocalLogin() {
  LocalConsole().ClrScr();
  // The rule is 2 + 74 + 2 = 78 columns wide; the colour code takes none.
  const std::string rule = "|08\xF9-" + std::string(74, '\xC4') + "-\xF9\r\n";
  DoorLocalWrite(rule);
  DoorLocalWrite("  |07l|15ocal |07l|15ogin\r\n");
  DoorLocalWrite(rule);
  LocalConsole().Write("\r\n");
  DoorLocalWrite("|15e|07nter |15y|07our |15n|07ame |08(|07or <enter> for |15" + Session.SysopName + "|08" + "\r\n");
  DoorLocalWrite(":|07");
  const std::string line = ConsoleReadLine();
  // Just pressing enter logs in under the sysop's name from the configuration.
  Session.UserName = DoorCut(line.empty() ? Session.SysopName : line, 30);
  Session.UserRecord = 1;
  Session.RealName = "SysOp";
  Session.Location = "Somewhere";
  Session.TimeLimit = 999;
  Session.CommHandle = 0;
  Session.ConnectRate = 0;
  Session.LockedRate = 0;
  Session.Phone = "(000)000-0000";
  Session.BirthDate = "01/01/80";
  // Makes DoorStartup skip DoorOpenComm, so no port is created.
  Session.LocalMode = true;
}

// Picks one transport: /S first, then /C, then a connection the BBS handed over, and otherwise the
// numbered port. Call it only for a caller who is not local.
void DoorOpenComm() {
  if (Session.ConnectSwitch && !Session.StdioSwitch) {
    DoorOpenConnection();
  } else if (Session.StdioSwitch) {
    DoorCreatePort(3);
    if (!CommOpen(0, Session.ConnectRate, 8, 'N', 1)) Fail("|07% |03e|11rror initializing fossil driver!\r\n", 5);
  } else if (const wall::DropFileFormat* format = DoorDropFileFormat(); format && format->handsOverConnection) {
    // The BBS left the connection open; the kit adopts it as it is, and
    // leaves telnet to the BBS when told to.
    DoorRequireDoor32Handle();
    // A comm type is used directly as the transport kind, except that type 2 with /R becomes kind
    // 4.
    DoorCreatePort(Session.CommType == 2 && Session.RawSocketSwitch ? 4 : Session.CommType);
    CommOpenHandle(Session.CommHandle);
  } else {
    DoorCreatePort(1);
    if (!CommOpen(static_cast<uint8_t>(Session.CommHandle), Session.ConnectRate, 8, 'N', 1)) {
      Fail("|07% |03e|11rror initializing fossil driver!\r\n", 5);
    }
  }
  // Reached only when nothing above ended the door. DoorKitExit closes the port only if this is
  // set, so a failed open is not closed again.
  Session.TransportOpen = true;
}

// The steps depend on each other: the configuration gives the drop file's type and path, the
// command line may change the path and sets the node, and the drop file read with these decides
// whether there is a caller to open a transport for.
void DoorStartup() {
  Session.StartTime = DoorNow();
  // Inactivity is counted from the start until the first key.
  Session.LastKeyTime = Session.StartTime;
  Session.LastShownTimeLeft = 0;
  DoorReadConfig();
  DoorParseCommandLine(DoorParams());
  // /L goes before /S and /C: no drop file is read and LocalMode stays on.
  if (Session.LocalSwitch) {
    DoorLocalLogin();
  } else {
    DoorReadDropFile();
    // With /S the caller is on standard input and output, whatever the
    // drop file says about a port (many write COM0: or a rate of 0 then).
    if (Session.StdioSwitch) Session.LocalMode = false;
    if (Session.ConnectSwitch) Session.LocalMode = false;  // the same for /C
  }
  if (!Session.LocalMode) DoorOpenComm();
  // Clears the local screen only; unlike DoorClrScr it sends the caller nothing.
  LocalConsole().ClrScr();
  if (Session.StatusBarEnabled) DoorStatusBar();
}

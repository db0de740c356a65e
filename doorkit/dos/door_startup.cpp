// Start-up and the end of the run: defaults, the kit's configuration lines,
// the command line, the drop file or a local login, the FOSSIL port, the
// exit procedure and the fatal-message routine.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "doorkit.h"
#include "fossil_port.h"
#include "kit_state.h"
#include "local_ansi.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/fossil.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "setup_parse.h"

DoorSession Session;

std::vector<std::string>& KitParams() {
  static std::vector<std::string> params;
  return params;
}

namespace {

bool exitInstalled = false;

// The text lines of a file, each cut to 255 characters; nothing when it
// cannot be opened. DOS has no share retry: one attempt.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  const std::optional<std::string> text = ReadFileShared(path, 1);
  if (!text) return false;
  *lines = SplitLines(*text);
  for (std::string& line : *lines) {
    if (line.size() > 255) line.resize(255);
  }
  return true;
}

}  // namespace

// Without a terminal, or with the caller on standard output, the console
// model shows nothing, so start-up problems also go to standard error,
// where a sysop's log catches them.
void AlsoToStderr(const std::string& text) {
  if (!StandardOutputIsTerminal() || CallerOnStdio(KitParams())) std::fprintf(stderr, "%s\n", text.c_str());
}

namespace {

// The two-line refusal of a bad configuration line: bell, 2000 ms, exit 1.
[[noreturn]] void ConfigRefused(const std::string& first, const std::string& second) {
  ConsoleModel& c = LocalConsole();
  SetLocalForeground(12);
  c.PutChar(7);
  c.Write(first + "\r\n" + second + "\r\n");
  AlsoToStderr(first + "\n" + second);
  PlatformSleep(2000);
  DoorHalt(1);
}

void DoorReadConfig() {
  std::vector<std::string> lines;
  if (!ReadLines(Session.ConfigFileName, &lines)) {
    DoorFatal("HEY! Can't Load \"" + Session.ConfigFileName + "\", which is the Config File!");
  }
  std::string bad;
  switch (ParseKitConfig(lines, Session, &bad)) {
    case KitConfigProblem::BadDropFileType:
      ConfigRefused("The Drop file type you specified, \"" + bad + "\", is not valid!",
                    "Valid types are: " + DropFileKindsText() + ".");
    case KitConfigProblem::BadRate:
      ConfigRefused("BPS Rate in config file, \"" + Session.ConfigFileName + "\", is not valid!",
                    "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
    case KitConfigProblem::None: break;
  }
  ParseCommandLine(KitParams(), Session);
}

void LocalLogin() {
  const std::vector<std::string>& params = KitParams();
  if (!params.empty() && NumberOrZero(params[0]) > 0) Session.Node = static_cast<uint8_t>(NumberOrZero(params[0]));
  Session.LocalMode = true;
  Session.Emulation = 3;
  Session.AnsiEnabled = true;
  Session.TimeLimit = 120;
  LocalConsole().Write("\r\n");
  DoorWriteLn("|09Running door locally|11....");
  DoorWrite("|11Enter your name |03[|05hit enter for " + Session.SysopFirstName);
  DoorWriteLn(Session.SysopLastName.empty() ? "|03]" : " " + Session.SysopLastName + "|03]");
  DoorWrite("|15>|07 ");
  const std::string answer = TrimBlanks(ConsoleReadLine());
  if (!answer.empty()) SplitName(answer, &Session.SysopFirstName, &Session.SysopLastName);
  Session.UserName = JoinName(Session.SysopFirstName, Session.SysopLastName);
}

void DoorReadDropFile() {
  Session.ConnectRate = 0;
  if (!Session.DropFile) {
    // A local run with /S: standard input and output are the sysop's after all.
    if (Session.StdioSwitch) AttachTerminal();
    LocalLogin();
  } else {
    const std::string name = DropFileName(Session);
    const std::optional<std::string> path = FindFileNoCase(Session.DropFilePath, name);
    std::vector<std::string> lines;
    if (!path || !ReadLines(*path, &lines)) DoorFatal("HEY! " + name + " Can't be opened for input!");
    ParseDropFile(lines, Session);
    // With /S the caller is on standard input and output, whatever the
    // drop file says about a port or a rate (many write COM0: then).
    if (Session.StdioSwitch) Session.LocalMode = false;
  }
  Session.FossilPort -= 1;
  if (Session.Node == 0) Session.Node = 1;
}

}  // namespace

void DoorKitInit() {
  Session = DoorSession{};
  Session.FossilPort = 1;
  // No DESQview, Windows enhanced mode or OS/2 box answers here.
  Session.Multitasker = MultitaskerKind::None;
  SetLocalForeground(15);
  SetLocalBackground(0);
  LocalAnsiWriter().Reset(15, 0);
  Keys() = KeyState{};
  Keys().LastPeriodicMs = PlatformClock().MonotonicMs();
  exitInstalled = false;
  RestartActivityClock();
}

void DoorStartup() {
  Session.AnsiEnabled = false;
  Session.Node = 1;
  Session.TimeCap = 999;
  Session.FossilPort = 0;
  Session.LocalMode = true;
  exitInstalled = true;
  Keys().StatusRedraw = true;

  DoorReadConfig();

  ConsoleModel& c = LocalConsole();
  c.SetAttr(7);
  c.SetWindow({1, 1, 80, 25});
  c.ClrScr();
  c.SetWindow({1, 1, 80, 24});  // row 25 belongs to the status bar

  const ClockTime now = PlatformClock().TimeOfDay();
  Session.StartTime = {now.hour, now.minute, now.second, 0};

  DoorReadDropFile();
  if (!Session.LocalMode && Session.StdioSwitch) {
    static std::unique_ptr<FossilDriver> stdio = MakeStdioFossil();  // lives until the program ends
    UseFossilDriver(stdio.get());
  }
  if (!Session.LocalMode && !FossilOpen(Session.ConnectRate)) DoorFatal("You need a FOSSIL DRIVER to run this DOOR!");

  Session.CurrentFg = 7;
  Session.CurrentBg = 0;
  Session.AnsiEnabled = Session.Emulation >= 3;
  if (Session.AnsiEnabled) {
    DoorSetForeground(Session.StatusFg);
    DoorSetBackground(0);
  }
  Keys().TimeUpCheck = true;
  if (Session.Node == 0) Session.Node = 1;
  if (Session.TimeLimit > Session.TimeCap) Session.TimeLimit = Session.TimeCap;
  if (Session.StatusBarEnabled) DoorStatusBar();
  RestartActivityClock();
}

void DoorKitExit() {
  if (!exitInstalled) return;
  exitInstalled = false;
  if (!Session.LocalMode) FossilClose();
  ConsoleModel& c = LocalConsole();
  c.SetCursorShape(6, 7);
  c.SetAttr(7);
  c.Flush();
}

void DoorFatal(std::string_view message) {
  ConsoleModel& c = LocalConsole();
  SetLocalForeground(12);
  c.Write("\r\n");
  c.Write(message);
  c.Write("\r\n");
  AlsoToStderr(std::string(message));
  for (int i = 0; i < 2; ++i) {
    SpeakerTone(800, 100);
    SpeakerTone(1000, 100);
  }
  PlatformSleep(1000);
  DoorHalt(1);
}

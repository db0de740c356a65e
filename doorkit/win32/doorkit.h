// The Win32 door kit: the operations of door_operations.h, which the DOS
// kit offers under the same names, and the rest of this kit. The caller is
// reached through the Comm routines (comm/comm_routines.h), the sysop
// through the local console model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door_operations.h"

// The kit's one record of the caller and the run. Texts are cut to the
// length in the comment when the kit stores them.
struct DoorSession {
  std::string ConfigFileName = "DOOR.CFG";  // 20
  std::string ProgramName = "Generic Door";  // 30
  uint8_t ChatSysopFg = 15, ChatSysopBg = 0, ChatUserFg = 7, ChatUserBg = 0;
  uint8_t StatusBg = 1, StatusFrameFg = 8, StatusTextFg = 7, StatusHighlightFg = 15;
  bool StatusBarEnabled = true;
  uint8_t InputFieldBg = 7;
  std::string TimeUpMessage = "|07S|15orry, time's up!  |07R|15eturning to BBS ...";                  // 60
  std::string InactivityMessage = "|07% |02i|10nactivity |02t|10imeout, returning to bbs ...";  // 60
  int32_t InactivityMinutes = 5;
  std::string KickMessage = "|08% |07returning to bbs |08%";  // 60
  std::string ProgramDir;  // directory of the program file (not cut)
  std::string StartDir;    // current directory at program start (not cut)
  std::string SysopName = "SysOp";  // 30
  std::string BbsName = "BBS";      // 40
  uint8_t DropFileType = 0;
  std::string DropFilePath;  // ends in "/", or empty for the current directory (not cut)
  std::string BbsSoftware;   // 60
  bool LocalMode = false;
  bool LocalSwitch = false;
  bool LastKeyLocal = false;
  uint8_t Node = 1;
  uint8_t CommType = 0;
  int32_t UserRecord = 0;
  std::string UserName;  // 30
  std::string RealName;  // 30
  std::string Location;  // 30
  int32_t TimeLimit = 0;
  int32_t SecurityLevel = 0;
  int32_t CommHandle = 0;
  int32_t ConnectRate = 0;
  int32_t LockedRate = 0;
  std::string Phone;      // 14
  std::string BirthDate;  // 8
  DoorTime StartTime;
  int32_t LastShownTimeLeft = 0;
  bool KeyUp = false, KeyDown = false, KeyLeft = false, KeyRight = false;
  bool KeyHome = false, KeyEnd = false, KeyDel = false;
  bool HotKeyConsumed = false, InChat = false, ChatExitRequested = false, HelpLineShown = false;
  bool TransportOpen = false;
  DoorTime LastKeyTime;
  // /S: the caller is on standard input and output (a BBS that runs doors
  // that way); /R: the door32.sys socket is used without telnet.
  bool StdioSwitch = false;
  bool RawSocketSwitch = false;
  // /C<address>:<port>: the door connects to the BBS at that loopback address.
  bool ConnectSwitch = false;
  std::string ConnectAddress;
};

// ---- Run and end of the program -------------------------------------------

// Defaults of the record, the program's directory made current, the hang-up
// signal caught. The command-line parameters are what DoorStartup and
// the help screen look at.
void DoorKitInit(const std::vector<std::string>& params = {});
// Closes the transport unless the BBS owns it, and restores the starting
// directory. Runs once; later calls do nothing.
void DoorKitExit();

// The parameters DoorKitInit was given (without the program name).
const std::vector<std::string>& DoorParams();

// ---- Set-up ---------------------------------------------------------------

void DoorReadConfig();
void DoorParseCommandLine(const std::vector<std::string>& params);
void DoorReadDropFile();
void DoorLocalLogin();
void DoorOpenComm();
void DoorHelpScreen();

// A whole decimal number: leading blanks skipped; anything else in the text
// (a trailing blank too) makes it 0, as does a value beyond 32 bits.
int32_t DoorNumber(std::string_view text);

// ---- Output engine --------------------------------------------------------

void DoorSendRemote(std::string_view text);
void DoorSaveCursor();
void DoorRestoreCursor();
void DoorCursorLeft(uint8_t count);
void DoorCursorRight(uint8_t count);
void DoorBell();
// The pipe-code interpreter: when `slice` starts with a code, performs it and
// says true.
bool DoorPipeCode(std::string_view slice);

void DoorAlarm();

// The local screen's ANSI interpreter, one character at a time.
void LocalAnsiWrite(uint8_t ch);
// The same for a run of characters, as if each were given in turn.
void LocalAnsiWriteText(std::string_view text);
// Back to its starting state (tests, and a fresh run in the same process).
void LocalAnsiReset();

// ---- Keys and line editor -------------------------------------------------

// DoorWaitForKey waits on either keyboard and returns early for a key and
// for a lost carrier; it runs no time checks of its own. DoorCursorSide
// reads the key flags below.

// ---- Status bar, time limits, carrier, sysop keys, chat --------------------

int32_t DoorTimeLeft();
void DoorStatusBar();
void DoorHelpLine();
void DoorSysopKey(uint8_t scanCode);
void DoorChat();
// The current clock time as the kit keeps it.
DoorTime DoorNow();
// Whole minutes from `earlier` to `later` across at most one midnight.
int32_t DoorElapsedMinutes(DoorTime earlier, DoorTime later);

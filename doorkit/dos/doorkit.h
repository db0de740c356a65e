// The DOS door kit: the operations of door_operations.h, which the Win32
// kit offers under the same names, with the DOS behaviour, and the rest of
// this kit. The caller is reached through the FOSSIL layer
// (platform/fossil.h), the sysop through the local console model, whose
// row 25 holds the status bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door_operations.h"
#include "drop_file.h"

enum class MultitaskerKind { None, DesqView, TimeSliceHost };

// The kit's one record of the caller and the run.
struct DoorSession {
  std::string ConfigFileName = "door.cfg";
  std::string ProgramName;
  std::string BbsName;                  // configuration line 1
  std::string SysopFirstName, SysopLastName;  // configuration line 2
  std::string SysopName;                // both halves, for what the Win32 kit calls it
  const wall::DropFileFormat* DropFile = nullptr;  // configuration line 3; null for a local login
  uint32_t ConfigRate = 0;              // configuration line 4, checked only
  std::string DropFilePath;             // from /D; empty is the current directory
  uint8_t Node = 1;
  bool LocalMode = true;
  int FossilPort = 1;                   // counted from 1 in the drop file, from 0 after it
  uint32_t ConnectRate = 0;
  std::string UserName;
  int32_t TimeLimit = 0;                // minutes the caller had at the start
  int32_t TimeCap = 999;
  int Emulation = 1;                    // 1 plain text, 3 ANSI, 5 RIP
  bool AnsiEnabled = false;
  bool StatusBarEnabled = true;
  uint8_t StatusFg = 14, StatusBg = 5;
  int InactivityMinutes = 5;
  DoorTime StartTime;
  MultitaskerKind Multitasker = MultitaskerKind::None;
  uint8_t CurrentFg = 0, CurrentBg = 0;
  // /S: the caller is on standard input and output (a BBS that runs doors
  // that way); the FOSSIL calls then go to those.
  bool StdioSwitch = false;
};

// Set-up (door_startup.cpp).
void DoorKitInit();
void DoorKitExit();
[[noreturn]] void DoorFatal(std::string_view message);

// Output (door_output.cpp). DoorHoldOutput holds nothing: the FOSSIL line
// sends each byte as it comes.
void LocalAnsiWrite(std::string_view text);

// Input, time and chat (door_input.cpp, door_status_bar.cpp, door_chat.cpp).
// DoorWaitForKey is the frame wait of a key loop: the delay, then one poll
// of the keys. This kit has no key flags: a cursor key comes as 0 and then
// its scan code, so DoorCursorSide is always 0. The application's
// DoorReadLine has no default text here and always paints its field, light
// cyan on blue. DoorCarrierDropped: "User Hung up!  Returning to BBS!",
// exit code 0.
// The DOS line editor: maximum length, field foreground and background.
std::string DoorReadLine(uint8_t maxLength, uint8_t fg, uint8_t bg);
int32_t DoorTimeLeft();
void DoorStatusBar();
void DoorChat();
void DoorReleaseTimeSlice();


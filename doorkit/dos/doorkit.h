// The DOS door kit: the same operations as the Win32 kit under the same
// names, with the DOS behaviour. The caller is reached through the FOSSIL
// layer (platform/fossil.h), the sysop through the local console model,
// whose row 25 holds the status bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door_session_end.h"

struct DoorTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

enum class DropFileKind { Local, DoorSys, DorInfo };
enum class MultitaskerKind { None, DesqView, TimeSliceHost };

// The kit's one record of the caller and the run.
struct DoorSession {
  std::string ConfigFileName = "door.cfg";
  std::string ProgramName;
  std::string BbsName;                  // configuration line 1
  std::string SysopFirstName, SysopLastName;  // configuration line 2
  std::string SysopName;                // both halves, for what the Win32 kit calls it
  DropFileKind DropFileType = DropFileKind::Local;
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

extern DoorSession Session;

// Runs the program: DoorKitInit, then `app` with the command-line parameters
// (without the program name), then the exit procedure. Returns the exit code,
// also when the kit or the application ended the run with DoorHalt.
int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params));

// Ends the session with the exit code: throws DoorSessionEnd, which DoorMain
// catches before it runs the exit procedure.
[[noreturn]] void DoorHalt(int exitCode);

// Set-up (door_startup.cpp).
void DoorKitInit();
void DoorStartup();
void DoorKitExit();
[[noreturn]] void DoorFatal(std::string_view message);

// Output (door_output.cpp).
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorWriteRaw(std::string_view text);
void DoorNewLine();
void DoorGotoXY(uint8_t x, uint8_t y);
// Marks output that belongs together; the FOSSIL line sends each byte as it
// comes, so this build has nothing to hold.
inline void DoorHoldOutput(bool) {}
void DoorClrScr();
void DoorSetForeground(uint8_t colour);
void DoorSetBackground(uint8_t colour);
void DoorSetColors(uint8_t fg, uint8_t bg);
uint8_t DoorWhereX();
uint8_t DoorWhereY();
void DoorDelay(uint32_t milliseconds);
void LocalAnsiWrite(std::string_view text);

// Input, time and chat (door_input.cpp, door_status_bar.cpp, door_chat.cpp).
bool DoorKeyPressed();
// The frame wait of a key loop: the delay, then one poll of the keys.
inline bool DoorWaitForKey(uint32_t milliseconds) {
  DoorDelay(milliseconds);
  return DoorKeyPressed();
}
char DoorReadKey();
// The DOS line editor: maximum length, field foreground and background.
std::string DoorReadLine(uint8_t maxLength, uint8_t fg, uint8_t bg);
// The application's call, shared with the Win32 kit: the DOS editor has no
// default text and always paints its field, light cyan on blue.
std::string DoorReadLine(std::string_view defaultText, uint8_t maxLength, bool field);
int32_t DoorTimeLeft();
// The checks of the key wait, for waits the application makes itself (the
// menu's spinner): the time limit and idleness. Each may end the door.
void DoorCheckTime();
// The caller's carrier is gone (never in LocalMode).
bool DoorCarrierLost();
// The hang-up ending: "User Hung up!  Returning to BBS!", exit code 0.
[[noreturn]] void DoorCarrierDropped();
void DoorStatusBar();
void DoorChat();
void DoorReleaseTimeSlice();

// Local console only (before the session exists): help screens and messages.
void DoorLocalWrite(std::string_view text);
void DoorLocalClrScr();

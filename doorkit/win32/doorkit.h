// The door kit's operations as the door application uses them. The DOS kit
// (doorkit/dos/doorkit.h) offers the same names; the application's include
// path picks the kit it is built with.
//
// Outline only: the kit itself fills in the record's full field list and the
// rest of its operations (status bar, time checks, hot keys, chat) beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DoorTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The kit's one record of the caller and the run.
struct DoorSession {
  std::string ConfigFileName = "DOOR.CFG";  // 20
  std::string ProgramName = "Generic Door";  // 30
  std::string SysopName = "SysOp";           // 30
  std::string BbsName = "BBS";               // 40
  std::string UserName;                      // 30
  bool LocalMode = false;
  uint8_t Node = 1;
  int32_t TimeLimit = 0;
  // ... the remaining fields of the record
};

extern DoorSession Session;

// Runs the program: DoorKitInit, then `app` with the command-line parameters
// (without the program name), then DoorKitExit. Returns the exit code, also
// when the kit or the application ended the run with DoorHalt.
int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params));

// Ends the program with the exit code, through the kit's exit handling.
[[noreturn]] void DoorHalt(int exitCode);

void DoorStartup();

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorWriteRaw(std::string_view text);
void DoorNewLine();
void DoorGotoXY(uint8_t x, uint8_t y);
void DoorClrScr();
void DoorSetForeground(uint8_t colour);
void DoorSetBackground(uint8_t colour);
void DoorSetColors(uint8_t fg, uint8_t bg);
uint8_t DoorWhereX();  // the local cursor, which the kit keeps in step with the caller's
uint8_t DoorWhereY();
void DoorDelay(uint32_t milliseconds);

bool DoorKeyPressed();
char DoorReadKey();
std::string DoorReadLine(std::string_view defaultText, uint8_t maxLength, bool field);

// Local console only (before the session exists): help screens and messages.
void DoorLocalWrite(std::string_view text);
void DoorLocalClrScr();

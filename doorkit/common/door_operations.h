// The door kit's operations as the door application uses them. Both kits
// offer them under these names, each with its own behaviour, and so does
// the fake kit of the application's tests (app/testing): the application
// includes "doorkit.h", and its include path picks the kit. Each kit's
// doorkit.h defines the session record with at least the fields the
// application reads (ConfigFileName, ProgramName, UserName, BbsName, Node)
// and then includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door_session_end.h"

struct DoorTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct DoorSession;
extern DoorSession Session;

// ---- The run -----------------------------------------------------------

// Runs the program: the kit's start, then `app` with the command-line
// parameters (without the program name), then the kit's exit procedure.
// Returns the exit code, also when the run ended with DoorHalt.
int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params));

// Ends the session with the exit code: throws DoorSessionEnd, which DoorMain
// catches before it runs the exit procedure.
[[noreturn]] void DoorHalt(int exitCode);

// The kit's set-up: configuration, command line, drop file or local login,
// the caller's line. Any of it may end the door.
void DoorStartup();

// ---- Output ------------------------------------------------------------

// Text with the kit's pipe codes performed; the colour a code number sets
// is wall's (wall/oneliner_text.h).
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
// Text as it is, codes and all.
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
// Output written while held (calls nest) reaches the caller in one piece
// when the last hold ends; nothing in between may wait.
void DoorHoldOutput(bool hold);

// Local console only (before the session exists): help screens and messages.
void DoorLocalWrite(std::string_view text);
void DoorLocalClrScr();

// ---- Keys --------------------------------------------------------------

bool DoorKeyPressed();
// Waits up to `milliseconds` for a key and says whether one is pending;
// the caller checks time and carrier itself.
bool DoorWaitForKey(uint32_t milliseconds);
char DoorReadKey();
// Which way the cursor key behind the last key 0 of DoorReadKey pointed: -1
// Left, 1 Right, 0 any other key or a kit that gives cursor keys as their
// scan codes instead.
int DoorCursorSide();
// The line editor at the cursor: the default text, at most `maxLength`
// characters, a painted field when `field` is set.
std::string DoorReadLine(std::string_view defaultText, uint8_t maxLength, bool field);

// ---- Time and carrier --------------------------------------------------

// The key wait's own checks, for waits the application makes itself: the
// time limit and idleness. Each may end the door.
void DoorCheckTime();
// The caller's carrier is gone (never in local mode).
bool DoorCarrierLost();
// The hang-up ending, with the kit's message and exit code.
[[noreturn]] void DoorCarrierDropped();

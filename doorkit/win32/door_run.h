// Kit internals shared between its files and its tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit.h"

// Runs `body` with DoorHalt unwinding to here; gives the exit code, or -1
// when `body` returned normally.
int DoorCatchHalt(const std::function<void()>& body);

// Creates the transport of a kind; CommCreate unless a test put another in.
extern void (*DoorCreatePort)(int32_t kind);

// True when the parameters put the caller on standard input and output (/S
// without /L or /?): the kit then shows nothing on standard output and reads
// no local keys from standard input, which belong to the caller.
bool DoorCallerOnStdio(const std::vector<std::string>& params);

// `text` cut to `length` characters.
std::string DoorCut(std::string_view text, size_t length);

// Drop-file layouts: each fills the record from the file's lines.
void DoorParseVivid(const std::vector<std::string>& lines, DoorSession& session);
void DoorParseDorinfo(const std::vector<std::string>& lines, DoorSession& session);
void DoorParseDoorSys(const std::vector<std::string>& lines, DoorSession& session);
void DoorParseDoor32(const std::vector<std::string>& lines, DoorSession& session);

// /C: connects to the loopback address the BBS gave and opens the session
// over that socket; a bad or outside address, or a failed connection, ends
// the door (exit codes 2 and 5).
void DoorOpenConnection();
// A door32.sys without a handle (-1) and no /C ends the door with exit code 5.
void DoorRequireDoor32Handle();

// Milliseconds until the next time check falls due (the next whole second).
int DoorMsToNextCheck();

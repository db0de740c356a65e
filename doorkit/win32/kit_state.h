// Kit internals shared between its files and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit.h"
#include "drop_file.h"

// Creates the transport of a kind; CommCreate unless a test put another in.
extern void (*DoorCreatePort)(int32_t kind);

// True when the parameters put the caller on standard input and output (/S
// without /L or /?): the kit then shows nothing on standard output and reads
// no local keys from standard input, which belong to the caller.
bool DoorCallerOnStdio(const std::vector<std::string>& params);

// `text` cut to `length` characters.
std::string DoorCut(std::string_view text, size_t length);

// A text field of a drop file: control characters (below 32, and 127) go,
// since a name reaches the caller's terminal and the sysop's screen, then the
// text is cut to length.
std::string DoorDropText(std::string_view text, size_t length);

// The most minutes a drop file can give the caller: larger values, however
// many digits they have, are taken as this (69 days).
inline constexpr int32_t kDoorMinutesMax = 99999;

// A drop file's minutes: as DoorNumber, but a value past kDoorMinutesMax is
// held there instead of overflowing, and a negative one is 0.
int32_t DoorMinutes(std::string_view text);

// Fills the record from a drop file's lines, read as `format` lays them out.
void DoorParseDropFile(const wall::DropFileFormat& format, const std::vector<std::string>& lines, DoorSession& s);
// The kind Session.DropFileType names, or null.
const wall::DropFileFormat* DoorDropFileFormat();

// /C: connects to the loopback address the BBS gave and opens the session
// over that socket; a bad or outside address, or a failed connection, ends
// the door (exit codes 2 and 5).
void DoorOpenConnection();
// A door32.sys without a handle (-1) and no /C ends the door with exit code 5.
void DoorRequireDoor32Handle();

// Milliseconds until the next time check falls due (the next whole second).
int DoorMsToNextCheck();

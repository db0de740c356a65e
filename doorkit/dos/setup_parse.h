// The DOS kit's start-up texts read into the session: the kit's four
// configuration lines, the command-line switches, DOOR.SYS and DORINFOn.DEF.
// Parsers over lines, so that every rule can be tested without files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doorkit.h"

// A whole number as the drop files hold it: leading blanks, an optional
// sign, then decimal digits or "$" and hexadecimal digits, and nothing else.
bool ReadWholeNumber(std::string_view text, long* value);
// The same, with 0 for a text that is not entirely a number.
long NumberOrZero(std::string_view text);

std::string TrimBlanks(std::string_view text);
std::string UpperCase(std::string_view text);

enum class KitConfigProblem { None, BadDropFileType, BadRate };

// Lines 1-4 of the configuration file. On a bad line 3 `badValue` holds the
// upper-cased type as the message shows it.
KitConfigProblem ParseKitConfig(const std::vector<std::string>& lines, DoorSession& s, std::string* badValue);

// /D, /L, /N and /B; everything else is ignored.
void ParseCommandLine(const std::vector<std::string>& params, DoorSession& s);

// The file name a drop file type reads, as messages name it.
std::string DropFileName(const DoorSession& s);

void ParseDoorSys(const std::vector<std::string>& lines, DoorSession& s);
void ParseDorInfo(const std::vector<std::string>& lines, DoorSession& s);

// First name, or first and last name with a blank between.
std::string JoinName(const std::string& first, const std::string& last);
// Splits at the first blank: the part before and the part after it.
void SplitName(const std::string& name, std::string* first, std::string* last);

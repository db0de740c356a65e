// The DOS kit's start-up texts read into the session: the kit's four
// configuration lines, the command-line switches and the drop files.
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

// A text field of a drop file: control characters (below 32, and 127) go,
// since a name reaches the caller's terminal and the local screen, and the
// text is cut to the record's 255 characters.
inline constexpr size_t kDropTextMax = 255;
std::string DropFileText(std::string_view text);

// A drop file's minutes, 0 to kDropMinutesMax: a run of digits too long for
// a number is the most, not 0, and a negative value is 0. The session's
// TimeCap then applies.
inline constexpr long kDropMinutesMax = 99999;
long DropFileMinutes(std::string_view text);

std::string TrimBlanks(std::string_view text);
std::string UpperCase(std::string_view text);

enum class KitConfigProblem { None, BadDropFileType, BadRate };

// Lines 1-4 of the configuration file. On a bad line 3 `badValue` holds the
// upper-cased type as the message shows it.
KitConfigProblem ParseKitConfig(const std::vector<std::string>& lines, DoorSession& s, std::string* badValue);

// /D, /L, /N, /B and /S; everything else is ignored.
void ParseCommandLine(const std::vector<std::string>& params, DoorSession& s);
// True when the parameters put the caller on standard input and output (/S
// without /L, and not the help): the kit then shows nothing on standard
// output and reads no local keys from standard input.
bool CallerOnStdio(const std::vector<std::string>& params);

// The kinds line 3 of the configuration may name, as the refusal lists them.
std::string DropFileKindsText();

// The file name of s.DropFile (not a local login), as messages name it.
std::string DropFileName(const DoorSession& s);

// The drop file's lines, read by the layout of s.DropFile (not a local login).
void ParseDropFile(const std::vector<std::string>& lines, DoorSession& s);

// First name, or first and last name with a blank between.
std::string JoinName(const std::string& first, const std::string& last);
// Splits at the first blank: the part before and the part after it.
void SplitName(const std::string& name, std::string* first, std::string* last);

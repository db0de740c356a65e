// How the door stops when a file it requires cannot be opened, read or
// written: a run-time error report on the local console and its own exit code.
#pragma once

#include <string>
#include <string_view>

// Exit code of an input/output error on a required file. It is kept apart
// from the kit's start-up codes so that a BBS log tells the two apart.
inline constexpr int kIoErrorExitCode = 3;

// "cannot <action> <file>: <errno's text>".
std::string IoProblem(std::string_view action, std::string_view file);

// Reports "Runtime error: <problem>" and ends the program through the kit's
// exit handling.
[[noreturn]] void IoErrorHalt(std::string_view problem);

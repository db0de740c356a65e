// Adding a one-liner: the text, a preview, Yes or No, and on Yes the command
// file that sends it.
#pragma once

#include <string>
#include <string_view>

// Exit code of a confirmed post whose command file could not be written.
inline constexpr int kPostNotSavedExitCode = 6;

// The name posted and shown for the caller: the first 15 characters.
std::string PostAlias(std::string_view userName);

// Returns when the caller declines or gives an empty text; a confirmed post,
// and any attempt in NoAddMode, end the door with exit code 0. A command
// file that cannot be written tells the caller, writes the reason on
// standard error and ends the door with kPostNotSavedExitCode.
void AddOneLiner();

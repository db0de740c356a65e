// Adding a one-liner: the text, a preview, Yes or No, and on Yes the command
// file that sends it.
#pragma once

#include <string>
#include <string_view>

// The name posted and shown for the caller: the first 15 characters.
std::string PostAlias(std::string_view userName);

// Returns only when the caller declines; a confirmed post, and any attempt
// in NoAddMode, end the door with exit code 0.
void AddOneLiner();

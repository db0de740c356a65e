// What a file's permission bits allow others.
#pragma once

#include <string>

// True when users other than the owner (its group, or everyone) may read
// the file; false when they may not or the file cannot be looked at.
bool ReadableByOthers(const std::string& path);

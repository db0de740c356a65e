// Files that are replaced whole are written under a temporary name in their
// own directory first, so that the final rename never crosses file systems.
#pragma once

#include <string>

// A mkstemp pattern beside path: "<dir>/.<name>.XXXXXX".
std::string TempPatternBeside(const std::string& path);

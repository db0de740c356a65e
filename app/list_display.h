// The wall as the door shows it: one screen line per one-liner.
#pragma once

#include <string>

#include "list_file.h"

inline constexpr const char* kRuleLine = "|07 ---------------------------------------------------------------------------";

// A pass shows at most this many entries: the newest, the last in the list.
inline constexpr std::size_t kListShownMax = 1000;

// "|07<text>[|15<alias>|07] - |09<bbs name>"
std::string ListRow(const wall::OneLiner& entry);

// Shows the list file's entries, the last kListShownMax of a longer one,
// between two rule lines (the upper one is the menu's). A list file that
// cannot be opened ends the door after "data file does not exist." and the
// ENTER prompt.
void ShowList();

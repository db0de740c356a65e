// The door application's program-wide state, alive for the whole run.
#pragma once

#include "program_config.h"

// The first parameter was exactly "/NOADD": no Add entry, and adding ends the door.
extern bool NoAddMode;
// The application's configuration lines (5 to 9, and 11).
extern ProgramConfig Config;
// Configuration line 10 was exactly "YES".
extern bool WaitBarEnabled;
// The last key the menu accepted, upper-cased; 0 before the first.
extern char MenuChoice;

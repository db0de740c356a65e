/*
 * Holds the single definitions and starting values of the program-wide state.
 */
#include "app_state.h"

bool NoAddMode = false;
ProgramConfig Config;
bool WaitBarEnabled = false;
char MenuChoice = 0;

// Signals that mean the caller is gone (the BBS hanging up the caller's
// terminal, or stopping the door): the signal only notes that it came and
// wakes the waits, and the door then ends through its own exit, as for a
// lost carrier, instead of dying where it stood.
#pragma once

#include <initializer_list>

// Takes these signals from now on. Safe to call more than once.
void CatchHangupSignals(std::initializer_list<int> signals);
// True once one of the signals came.
bool HangupSignalled();
// A descriptor that is readable once one of the signals came, for waits to
// include; -1 while no signal is taken.
int HangupSignalFd();

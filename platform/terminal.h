// The process's terminal: the console mirror on standard output and the raw
// keyboard on standard input, each only when it is a tty. The terminal is
// given back in its ordinary state at every end of the program: a normal
// exit, an exit code, or a signal.
#pragma once

// Connects what is a tty; leaves alone what a test replaced (its keyboard).
// Without a tty on standard input, console line input still reads standard
// input, and there are no keys.
void AttachTerminal();
// True when standard output is a terminal (a sysop's screen, not a log).
bool StandardOutputIsTerminal();
// Gives the terminal back (cooked mode, colours, cursor). Safe to call more
// than once and from exit handlers.
void DetachTerminal();
// What the local console shows from here on reaches the terminal with the
// next DetachTerminal, in the same write as the restore: for the last
// redraw of a session, each write to a pseudo-terminal costs the exit a
// hand-over to the kernel's worker that passes it on.
void HoldTerminalOutput();
// Redraws the whole mirror on the next flush (after the terminal itself
// echoed console line input).
void InvalidateTerminalMirror();

// The caller's line on the process's own standard input and output, for
// BBS software that starts a door with the caller there (often on a
// pseudo-terminal) instead of handing over a socket or a serial port.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the descriptors ready for a caller. A tty on input goes into raw
// mode (no echo, no line editing, no signals from keys, bytes in and out as
// they are) and gets its mode back at every end of the program: a normal
// exit, an exit code, a fatal signal. A write to a closed pipe fails with
// EPIPE instead of killing the program. A hang-up signal is the door kit's
// to take (it ends the door as for a lost carrier). Safe to call more than
// once.
void StdioLineTakeOver(int inFd);
// Gives the tty on input the mode it had. Async-signal-safe; safe to call
// more than once.
void StdioLineGiveBack();

// True when the descriptor is open.
bool StdioLineValid(int fd);
// A look without waiting: true when the line hung up (the other side of a
// pseudo-terminal closed, a pipe's writer went away, a socket failed).
bool StdioLineHungUp(int fd);
// One read or write; the count, or -1 with the errno in `error`.
long StdioLineRead(int fd, uint8_t* data, size_t size, int& error);
long StdioLineWrite(int fd, const uint8_t* data, size_t size, int& error);
// True for an error after which the call may simply be made again.
bool StdioLineRetry(int error);

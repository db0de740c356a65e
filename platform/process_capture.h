// Running a program for its output: what it writes on standard output is
// collected rather than passed on.
#pragma once

#include <cstddef>
#include <string>

#include "process.h"

// Starts the program with its standard output on a pipe (spec.stdoutFd is
// ignored), reads to the end, then waits for it. `output` gets the first
// headMax bytes and the last tailMax bytes of what it wrote; what lies
// between is read and dropped, so a program that writes without end cannot
// fill memory. Gives the exit code as ProcessWait, or -1 with `error` when
// the program could not be started.
int ProcessRunCapture(ProcessSpec spec, std::size_t headMax, std::size_t tailMax, std::string* output,
                      std::string& error);

// Child processes: started directly with an argument list (no shell in
// between), waited for, and sent signals.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessSpec {
  // argv[0] is the program; a name without a slash is looked for on PATH.
  std::vector<std::string> argv;
  // Empty: the child starts in the current directory.
  std::string workDir;
  // Descriptors the child inherits under their own numbers (close-on-exec
  // is cleared for it); every other close-on-exec descriptor stays closed.
  std::vector<int> inheritFds;
  // Variables added to (or replacing those in) the child's environment,
  // each "NAME=value".
  std::vector<std::string> env;
  // Standard descriptors for the child; -1 keeps the parent's.
  int stdinFd = -1, stdoutFd = -1, stderrFd = -1;
  // When set, the child's standard input is a pipe that carries this text
  // and then ends (stdinFd is then ignored).
  bool feedStdin = false;
  std::string stdinText;
};

// Starts the program; the child's signal mask and dispositions are the
// defaults. Returns its process id, or -1 with `error` naming the cause
// (including a program that could not be run at all).
pid_t ProcessStart(const ProcessSpec& spec, std::string& error);
// Waits for the child without a time limit. Its exit code, 128 + the signal
// number when a signal ended it, or -1 when there is no such child.
int ProcessWait(pid_t pid);
// ProcessStart, then ProcessWait; -1 with `error` when it could not start.
int ProcessRun(const ProcessSpec& spec, std::string& error);
// Sends the child a signal (SIGTERM, SIGKILL from <csignal>); false when
// there is no such process.
bool ProcessSignal(pid_t pid, int signal);

// The hang-up signal a BBS sends its process group when the caller leaves
// no longer ends this program (a child started later gets the default back).
void IgnoreHangUp();

/*
 * Words a file failure from errno, then reports it on the local console and halts.
 */
#include "io_error.h"

#include <cerrno>
#include <cstring>

#include "doorkit.h"

std::string IoProblem(std::string_view action, std::string_view file) {
  std::string problem = "cannot ";
  problem.append(action).append(" ").append(file).append(": ");
  // Uses errno as it stands now, so call this before anything else changes it; 0 gives the general
  // text.
  problem.append(errno != 0 ? std::strerror(errno) : "input/output error");
  return problem;
}

void IoErrorHalt(std::string_view problem) {
  std::string message = "Runtime error: ";
  message.append(problem).append("\r\n");
  DoorLocalWrite(message);
  DoorHalt(kIoErrorExitCode);
}

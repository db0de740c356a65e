/*
 * Runs a program and keeps the first headMax and the last tailMax bytes of its standard output,
 * dropping what lies between without a mark.
 */
#include "process_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "descriptor.h"

int ProcessRunCapture(ProcessSpec spec, std::size_t headMax, std::size_t tailMax, std::string* output,
                      std::string& error) {
  output->clear();
  UniqueFd readEnd, writeEnd;
  if (!MakePipe(readEnd, writeEnd)) {
    error = std::strerror(errno);
    return -1;
  }
  spec.stdoutFd = writeEnd.get();
  const pid_t pid = ProcessStart(spec, error);
  // An open write end in the parent would keep the loop below from reaching end of file.
  writeEnd.reset();
  if (pid < 0) return -1;
  // Read to the end before waiting, so the child never blocks on a full pipe.
  std::string tail;
  char buf[4096];
  for (;;) {
    const long n = ReadSome(readEnd.get(), buf, sizeof buf);
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    // With headMax 10 and 8 bytes kept, a chunk of 5 gives 2 to the head and 3 to the tail.
    const std::size_t room = headMax - std::min(headMax, output->size());
    output->append(chunk.substr(0, room));
    if (chunk.size() > room) {
      tail.append(chunk.substr(room));
      if (tail.size() > tailMax) tail.erase(0, tail.size() - tailMax);
    }
  }
  readEnd.reset();
  output->append(tail);
  return ProcessWait(pid);
}

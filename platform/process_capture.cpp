#include "process_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

int ProcessRunCapture(ProcessSpec spec, std::size_t headMax, std::size_t tailMax, std::string* output,
                      std::string& error) {
  output->clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  spec.stdoutFd = fds[1];
  const pid_t pid = ProcessStart(spec, error);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  // Read to the end before waiting, so the child never blocks on a full pipe.
  std::string tail;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    const std::size_t room = headMax - std::min(headMax, output->size());
    output->append(chunk.substr(0, room));
    if (chunk.size() > room) {
      tail.append(chunk.substr(room));
      if (tail.size() > tailMax) tail.erase(0, tail.size() - tailMax);
    }
  }
  close(fds[0]);
  output->append(tail);
  return ProcessWait(pid);
}

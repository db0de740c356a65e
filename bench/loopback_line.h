// A connected loopback TCP pair for the benchmarks: the door's end and the
// caller's end.
#pragma once

#include <unistd.h>

#include <string>

#include "socket.h"

struct LoopbackLine {
  int door = -1, caller = -1;
  LoopbackLine() {
    std::string error;
    int listenFd = SocketListenLoopback("127.0.0.1", 0, error);
    int e = 0;
    caller = SocketConnectLoopback("127.0.0.1", SocketLocalPort(listenFd), e);
    door = SocketAccept(listenFd, e);
    close(listenFd);
  }
  ~LoopbackLine() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  LoopbackLine(const LoopbackLine&) = delete;
  LoopbackLine& operator=(const LoopbackLine&) = delete;
};

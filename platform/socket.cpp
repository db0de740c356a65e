/*
 * Wraps stream sockets: listening and connecting on loopback addresses, and sending and receiving
 * without blocking. Both ways of making a socket pass through LoopbackAddress first, which refuses
 * any other address. SocketSendAll and SocketCloseAfterSending build on the single calls and wait
 * in FdWait between them, against one deadline. The library flag is only stored and reported; no
 * other call here looks at it.
 */
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "fd_wait.h"

namespace {
std::atomic<bool> libraryStarted{false};

bool LoopbackAddress(const std::string& address, uint16_t port, sockaddr_storage& sa, socklen_t& len) {
  std::memset(&sa, 0, sizeof sa);
  in_addr v4{};
  if (address == "localhost") v4.s_addr = htonl(INADDR_LOOPBACK);
  if (address == "localhost" || (inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)) {
    auto* in = reinterpret_cast<sockaddr_in*>(&sa);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr = v4;
    // The storage is big enough for either family; the length tells bind and connect how much of
    // it counts.
    len = sizeof *in;
    return true;
  }
  if (address == "::1") {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    len = sizeof *in6;
    return true;
  }
  return false;  // only loopback addresses are ever used
}
}  // namespace

bool SocketIsLoopbackAddress(const std::string& address) {
  sockaddr_storage sa;
  socklen_t len = 0;
  // The port plays no part in the check, and the address filled in is thrown away.
  return LoopbackAddress(address, 0, sa, len);
}

bool SocketLibraryStart(int& error) {
  error = 0;
  libraryStarted = true;
  return true;
}
bool SocketLibraryStarted() { return libraryStarted; }
void SocketLibraryShutdown() { libraryStarted = false; }

bool SocketPollReadable(int fd) {
  FdWatch watch{fd, kFdReadable};
  return FdWait(&watch, 1, 0) > 0;
}

long SocketReceive(int fd, uint8_t* buffer, size_t size, int& error) {
  ssize_t n;
  do {
    // The flag makes this one call non-blocking whatever mode the descriptor is in, so the
    // descriptor's own flags need no change.
    n = recv(fd, buffer, size, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long SocketPeek(int fd, uint8_t* buffer, size_t size, int& error) {
  ssize_t n;
  do {
    // The bytes stay queued, so the next SocketReceive gets them again.
    n = recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

long SocketSend(int fd, const uint8_t* data, size_t size, int& error) {
  ssize_t n;
  do {
    n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

bool SocketWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void SocketSetNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly on other kinds
}

void SocketShutdown(int fd) { shutdown(fd, SHUT_RDWR); }
void SocketClose(int fd) { close(fd); }

namespace {
using WaitClock = std::chrono::steady_clock;

// Cut to whole milliseconds and never negative: with 0.9 ms left this gives 0, which both callers
// take as the time having run out.
int MillisUntil(WaitClock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - WaitClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}
}  // namespace

bool SocketSendAll(int fd, const uint8_t* data, size_t size, int timeoutMs, int& error) {
  // One deadline covers the whole transfer: of 1000 ms, a first wait of 700 leaves at most 300 for
  // the rest. The steady clock keeps a change of the system time from moving it.
  const auto until = WaitClock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const long n = SocketSend(fd, data + done, size - done, error);
    if (n > 0) {
      // A send may take only part of the data; the next one goes on from here.
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !SocketWouldBlock(error)) return false;
    const int left = MillisUntil(until);
    FdWatch watch{fd, kFdWritable};
    if (left == 0 || FdWait(&watch, 1, left) == 0) {
      error = ETIMEDOUT;
      return false;
    }
    // A connection that is gone ends the transfer here as EPIPE, without another send.
    if (watch.Any(kFdGone)) {
      error = EPIPE;
      return false;
    }
  }
  error = 0;
  return true;
}

void SocketCloseAfterSending(int fd, int timeoutMs) {
  shutdown(fd, SHUT_WR);
  const auto until = WaitClock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[4096];
  for (;;) {
    int error = 0;
    const long n = SocketReceive(fd, buffer, sizeof buffer, error);
    // A count of 0 means the peer has closed its side, so nothing more can arrive; a real error
    // ends the wait as well.
    if (n == 0 || (n < 0 && !SocketWouldBlock(error))) break;
    if (n > 0) continue;
    const int left = MillisUntil(until);
    FdWatch watch{fd, kFdReadable};
    if (left == 0 || FdWait(&watch, 1, left) <= 0) break;
  }
  close(fd);
}

int SocketListenLoopback(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_storage sa;
  socklen_t len = 0;
  if (!LoopbackAddress(address, port, sa, len)) {
    error = "not a loopback address: " + address;
    return -1;
  }
  int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int on = 1;
  // Set before bind, so that a host started again can take its port while old connections on it
  // are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd, 16) != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// The way to learn which port the system picked after listening on port 0. A result of 0 means the
// socket could not be asked.
uint16_t SocketLocalPort(int fd) {
  sockaddr_storage sa;
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port);
}

int SocketAccept(int listenFd, int& error) {
  int fd;
  do {
    // The new descriptor is in blocking mode; SocketReceive and SocketSend do not wait on it
    // because of their own MSG_DONTWAIT.
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

int SocketConnectLoopback(const std::string& address, uint16_t port, int& error) {
  sockaddr_storage sa;
  socklen_t len = 0;
  // Checked before a socket is made, so a refused address leaves nothing to close.
  if (!LoopbackAddress(address, port, sa, len)) {
    error = EINVAL;
    return -1;
  }
  int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  error = 0;
  return fd;
}

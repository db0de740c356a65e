// The socket calls the telnet transport and the door host need, over POSIX
// sockets. Errors come back as errno values; SocketWouldBlock tells the
// "try again later" case apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The process-wide socket library flag. Starting is a no-op that sets the
// flag; a second start finds it set and succeeds.
bool SocketLibraryStart(int& error);
bool SocketLibraryStarted();
void SocketLibraryShutdown();

// True when a receive would not block (data, end of stream or an error).
bool SocketPollReadable(int fd);
// Receives without blocking. Returns the count, 0 at end of stream, or -1
// with `error` set.
long SocketReceive(int fd, uint8_t* buffer, size_t size, int& error);
// Sends without blocking and without SIGPIPE. Returns the count or -1.
long SocketSend(int fd, const uint8_t* data, size_t size, int& error);
bool SocketWouldBlock(int error);
// Turns Nagle's algorithm off on a TCP socket, so a short send (a key's
// echo) leaves at once; other sockets are left as they are.
void SocketSetNoDelay(int fd);
void SocketShutdown(int fd);
void SocketClose(int fd);

// For the door host: a listening TCP socket on a loopback address
// ("127.0.0.1" or "::1"); port 0 picks a free one. -1 with `error` text.
int SocketListenLoopback(const std::string& address, uint16_t port, std::string& error);
uint16_t SocketLocalPort(int fd);
// Accepts one caller; the new descriptor is close-on-exec. -1 with errno.
int SocketAccept(int listenFd, int& error);
// Connects to a loopback address (tests and benchmarks). -1 with errno.
int SocketConnectLoopback(const std::string& address, uint16_t port, int& error);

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
// Looks at what waits to be received without taking it or blocking: the
// count, 0 at end of stream, or -1 with `error` set.
long SocketPeek(int fd, uint8_t* buffer, size_t size, int& error);
// Sends without blocking and without SIGPIPE. Returns the count or -1.
long SocketSend(int fd, const uint8_t* data, size_t size, int& error);
bool SocketWouldBlock(int error);
// Turns Nagle's algorithm off on a TCP socket, so a short send (a key's
// echo) leaves at once; other sockets are left as they are.
void SocketSetNoDelay(int fd);
void SocketShutdown(int fd);
void SocketClose(int fd);

// Sends all of data, waiting for room as long as `timeoutMs` allows in all.
// False with `error` set (ETIMEDOUT when the time ran out) when not all went.
bool SocketSendAll(int fd, const uint8_t* data, size_t size, int timeoutMs, int& error);
// Ends a connection so that what was sent last still arrives: no more
// sending (the peer sees the end of the stream), then whatever the peer
// still sends is read and dropped until it closes its side or `timeoutMs`
// passes, then the socket is closed. Closing with unread input would reset
// the connection and could throw away the last output at the peer.
void SocketCloseAfterSending(int fd, int timeoutMs);

// For the door host: a listening TCP socket on a loopback address
// ("127.0.0.1" or "::1"); port 0 picks a free one. -1 with `error` text.
int SocketListenLoopback(const std::string& address, uint16_t port, std::string& error);
uint16_t SocketLocalPort(int fd);
// Accepts one caller; the new descriptor is close-on-exec. -1 with errno.
int SocketAccept(int listenFd, int& error);
// True for an address on this machine's loopback: 127.0.0.0/8 in dotted
// form, "::1" or "localhost". No name is looked up.
bool SocketIsLoopbackAddress(const std::string& address);
// Connects to a loopback address (as above). -1 with errno (EINVAL for an
// address that is not a loopback one).
int SocketConnectLoopback(const std::string& address, uint16_t port, int& error);

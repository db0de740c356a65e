// Serial devices over termios: COM port n is the device named by the
// environment variable CHALK_COM<n>, else /dev/ttyS<n-1>. Devices are driven
// with non-blocking I/O; callers wait for them with FdWait. Errors come back
// as errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <termios.h>

std::string SerialDevicePath(int port);
// Opens the device for reading and writing, exclusive, non-blocking, not as
// the controlling terminal. -1 with `error`.
int SerialOpen(const std::string& path, int& error);
// A descriptor of its own, non-blocking, for a tty that was inherited open:
// the inherited one keeps its own flags for whoever handed it over. Falls
// back to the descriptor itself (switched to non-blocking) where the device
// cannot be opened again.
int SerialAdopt(int fd, int& error);
void SerialClose(int fd);

// True when the device reports modem lines (a pseudo-terminal has none).
bool SerialHasModemLines(int fd);
// The modem lines in the layout of a PC modem status register: 0x10 CTS,
// 0x20 DSR, 0x40 ring, 0x80 carrier detect. False when the device has none.
bool SerialModemStatus(int fd, uint8_t& status);
bool SerialSetDtr(int fd, bool on, int& error);

// Raw mode and the line settings: a rate of 11520 means 115200 and a
// negative rate keeps the current one; parity 'N', 'O', 'E' or 'M' (any
// other letter is taken as 'N'); always one stop bit.
bool SerialSetLine(int fd, int32_t baud, char parity, uint8_t dataBits, int& error);
// The same settings applied to a termios record (pseudo-terminals force
// 8 bits and no parity, so this is where the mapping is seen whole). False
// when the rate is not one the system offers; the rest is applied anyway.
bool SerialLineTermios(termios& t, int32_t baud, char parity, uint8_t dataBits);
// The output rate, or -1.
int32_t SerialGetBaud(int fd);
// Turns on XON/XOFF for output and input and RTS/CTS handshaking as asked;
// nothing is turned off.
bool SerialSetFlowControl(int fd, bool softOut, bool softIn, bool hard, int& error);

// Bytes waiting in the device's receive queue, or 0.
int SerialInputWaiting(int fd);
// Bytes the device still has to send, or 0.
int SerialOutputWaiting(int fd);
long SerialRead(int fd, uint8_t* buffer, size_t size, int& error);
long SerialWrite(int fd, const uint8_t* data, size_t size, int& error);
bool SerialWouldBlock(int error);
void SerialPurgeInput(int fd);
void SerialPurgeOutput(int fd);

// The kit's operations on the FOSSIL driver: opening at the drop file's rate,
// sending, polling for input and carrier, hang-up and closing. Every call
// goes to the port in Session.FossilPort.
#pragma once

#include <cstdint>
#include <string_view>

class FossilDriver;

// The driver in use: the tty stand-in unless a test installed another (not owned).
FossilDriver& Fossil();
void UseFossilDriver(FossilDriver* driver);

bool FossilOpen(uint32_t connectRate);
void FossilSend(std::string_view text);
bool FossilCharWaiting();
bool FossilGetChar(char* c);
bool FossilCarrier();
void FossilLowerDtr();
// The exit procedure's close: with carrier "\e[0m" and a flush, without it
// a purge; then the driver releases the port.
void FossilClose();
// For the key wait: readable on input or hang-up; -1 when there is none.
int FossilWaitDescriptor();
// The line's descriptor while sent characters still wait in the driver for
// room on it, or -1.
int FossilSendWaitDescriptor();

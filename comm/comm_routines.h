// The process-wide routines through which the door kit uses the one port of
// the process. They act on ActivePort, which CommCreate sets once; the port
// object is never destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comm_port.h"

extern CommPort* ActivePort;
extern int32_t ActivePortKind;  // 1 serial, 2 telnet, 3 standard input and output, 4 socket without telnet

void CommCreate(int32_t kind);
void CommOpenHandle(int32_t handle);
bool CommOpen(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits);
void CommSetDtr(bool state);
bool CommCharReady();
bool CommCarrier();
uint8_t CommReadChar();
// Output from the door's thread is gathered here first and handed to the
// port in one piece when the door next looks at the line (CommCharReady,
// CommCarrier, CommReadChar, CommInputWaitFd, CommClose, CommSetDtr,
// CommFlush) or when much has gathered: what one key or one screen
// produces goes out in one send, in the order it was written.
void CommSendChar(uint8_t ch);
// Queues a run of bytes as CommSendChar would, one after the other.
void CommSendBuf(const uint8_t* data, size_t len);
// Hands everything gathered to the port now (before a sleep, at the end).
void CommFlush();
// Bytes gathered and not yet handed to the port.
size_t CommPending();
void CommClose();
// See CommPort::HoldWakes.
void CommHoldWakes(bool hold);
// Descriptor for blocking key waits (see CommPort::InputWaitFd); -1 if none.
// It becomes readable when a key is waiting or the carrier is gone; the
// kit then still asks CommCharReady and CommCarrier as before.
int CommInputWaitFd();

// Thread entry routines: they run the worker loop of the port that made the
// worker set they are given (ActivePort without one).
void ReaderEntry(void* param);
void WriterEntry(void* param);

// Tests put a port of their own (for example one that captures every byte)
// behind the routines. The port is not owned; kind is what the workers see.
// Without `gather` every send reaches the port at once, as tests that read
// the port's bytes right after a write expect; CommCreate's ports gather.
void CommUsePort(CommPort* port, int32_t kind, bool gather = false);

// Called while a send waits for room on a line that takes nothing (a caller
// who stopped reading), about every kSendWaitStepMs, so that the kit's time
// and inactivity limits still end the door. Sends made from inside it do not
// wait: what does not fit is dropped. Null for none.
inline constexpr int kSendWaitStepMs = 100;
void CommSetSendWaitHook(void (*hook)());
// Runs the hook (the ports call it from their waits for room); false when a
// send made from inside the hook must not wait.
bool CommSendWaitAllowed();
void CommSendWaitStep();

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
void CommSendChar(uint8_t ch);
// Queues a run of bytes as CommSendChar would, one after the other, but in
// pieces the port's queue can take whole: one lock and at most one wake-up
// of the sending worker per piece instead of per byte.
void CommSendBuf(const uint8_t* data, size_t len);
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
void CommUsePort(CommPort* port, int32_t kind);

#include "comm_routines.h"

#include "serial_port.h"
#include "telnet_port.h"

CommPort* ActivePort = nullptr;
int32_t ActivePortKind = 0;

void CommCreate(int32_t kind) {
  ActivePortKind = kind;
  if (kind == 1) {
    ActivePort = new SerialPort();  // lives until the process ends
  } else if (kind == 2) {
    ActivePort = new TelnetPort();
  } else {
    return;
  }
  ActivePort->SetWorkerEntries(ReaderEntry, WriterEntry);
}

void CommUsePort(CommPort* port, int32_t kind) {
  ActivePort = port;
  ActivePortKind = kind;
}

void CommOpenHandle(int32_t handle) {
  if (ActivePort) ActivePort->OpenHandle(handle);
}
bool CommOpen(uint8_t port, int32_t baud, uint8_t dataBits, char parity, uint8_t stopBits) {
  return ActivePort && ActivePort->Open(port, baud, dataBits, parity, stopBits);
}
void CommSetDtr(bool state) {
  if (ActivePort) ActivePort->SetDtr(state);
}
bool CommCharReady() { return ActivePort && ActivePort->CharReady(); }
bool CommCarrier() { return ActivePort && ActivePort->Carrier(); }
uint8_t CommReadChar() { return ActivePort ? ActivePort->ReadChar() : 0; }
void CommSendChar(uint8_t ch) {
  if (ActivePort) ActivePort->SendChar(ch);
}
void CommClose() {
  if (ActivePort) ActivePort->Close();
}
int CommInputWaitFd() { return ActivePort ? ActivePort->InputWaitFd() : -1; }

void ReaderEntry(void* param) {
  (void)param;
  // Filled in by the transports: kind 1 runs the serial worker loop, kind 2 the telnet reader.
}
void WriterEntry(void* param) { (void)param; }

// The run as a whole: start, the application, and every way it ends.
#include <string>
#include <vector>

#include "doorkit.h"
#include "kit_state.h"
#include "platform/console.h"
#include "platform/terminal.h"


int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params)) {
  KitParams().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  AttachTerminal();
  int code = 0;
  try {
    DoorKitInit();
    app(KitParams());
    DoorKitExit();
  } catch (const DoorHaltSignal& halt) {
    code = halt.code;
  }
  LocalConsole().Flush();
  DetachTerminal();
  return code;
}

void DoorHalt(int exitCode) {
  DoorKitExit();
  throw DoorHaltSignal{exitCode};
}

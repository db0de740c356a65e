// The run as a whole: start, the application, and every way it ends.
#include <csignal>
#include <string>
#include <vector>

#include "doorkit.h"
#include "kit_state.h"
#include "platform/console.h"
#include "platform/hangup_signal.h"
#include "platform/process_end.h"
#include "platform/terminal.h"
#include "setup_parse.h"


int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params)) {
  KitParams().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Standard input and output may belong to the caller (/S).
  if (!CallerOnStdio(KitParams())) AttachTerminal();
  // The BBS hanging up the caller's terminal, or stopping the door: the key
  // wait ends the door as for a hang-up, through the kit's exit, so the
  // terminal gets its mode back and the exit code is the hang-up's.
  CatchHangupSignals({SIGHUP, SIGTERM});
  const int code = RunUntilSessionEnd([&] {
    DoorKitInit();
    app(KitParams());
  });
  // The exit's redraw of the local console goes out with the terminal's
  // restore, in one write.
  HoldTerminalOutput();
  DoorKitExit();
  LocalConsole().Flush();
  DetachTerminal();
  KeepHeapUntilExit();
  return code < 0 ? 0 : code;
}

void DoorHalt(int exitCode) { throw DoorSessionEnd{exitCode}; }

// The session record, and the start and every end of a run.
#include <csignal>

#include "doorkit.h"
#include "kit_state.h"
#include "comm_routines.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/hangup_signal.h"
#include "platform/process_end.h"
#include "platform/terminal.h"

DoorSession Session;

namespace {

std::vector<std::string> params;
bool exitDone = true;

}  // namespace

const std::vector<std::string>& DoorParams() { return params; }

void DoorKitInit(const std::vector<std::string>& parameters) {
  Session = DoorSession{};
  params = parameters;
  Session.StartDir = CurrentDirectory();
  Session.ProgramDir = ProgramDirectory();
  // Relative names (the configuration file, the program's data files) are
  // found beside the program.
  ChangeDirectory(Session.ProgramDir);
  LocalAnsiReset();
  if (!DoorCallerOnStdio(parameters)) AttachTerminal();
  // The BBS hangs up the caller's terminal with SIGHUP (under /S the
  // caller's line is that terminal): the key wait then ends the door as for
  // a lost carrier, through the kit's exit.
  CatchHangupSignals({SIGHUP});
  exitDone = false;
}

void DoorKitExit() {
  if (exitDone) return;
  exitDone = true;
  // With door32.sys the connection belongs to the BBS and stays open; the
  // standard input and output line is closed (its output sent, its
  // terminal mode given back) whatever the drop file.
  // A connection the door made itself (/C) is the door's to close.
  if (!Session.LocalMode && Session.TransportOpen &&
      (!DoorDropFileFormat() || !DoorDropFileFormat()->handsOverConnection || Session.StdioSwitch || Session.ConnectSwitch)) {
    CommClose();
  }
  ChangeDirectory(Session.StartDir);
  LocalConsole().Flush();
}

void DoorHalt(int exitCode) { throw DoorSessionEnd{exitCode}; }

int DoorMain(int argc, char** argv, void (*app)(const std::vector<std::string>& params)) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  DoorKitInit(parameters);
  int code = RunUntilSessionEnd([&] { app(parameters); });
  if (code < 0) code = 0;
  DoorKitExit();
  KeepHeapUntilExit();
  return code;
}

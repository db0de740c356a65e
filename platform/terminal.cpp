#include "terminal.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "console.h"
#include "console_mirror.h"
#include "keyboard.h"
#include "keyboard_tty.h"

namespace {

TerminalMirror* mirror = nullptr;
TtyKeyboard* ttyKeyboard = nullptr;
bool attached = false;

constexpr char ResetText[] = "\x1b[0m\x1b[?7h\x1b[?25h";

void OnSignal(int sig) {
  // Only async-signal-safe calls: give the terminal back, then die of the signal.
  if (ttyKeyboard) ttyKeyboard->LeaveRaw();
  if (mirror) {
    ssize_t ignored = ::write(STDOUT_FILENO, ResetText, sizeof ResetText - 1);
    (void)ignored;
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void OnExit() { DetachTerminal(); }

}  // namespace

void AttachTerminal() {
  if (attached) return;
  attached = true;
  // These live until the process ends: exit handlers may still use them.
  if (isatty(STDOUT_FILENO)) {
    mirror = new TerminalMirror(STDOUT_FILENO);
    LocalConsole().SetSink(mirror);
  }
  if (isatty(STDIN_FILENO)) {
    ttyKeyboard = new TtyKeyboard(STDIN_FILENO);
    if (!KeyboardReplaced()) ttyKeyboard->EnterRaw();
    SetTerminalKeyboard(ttyKeyboard);
  } else {
    SetTerminalKeyboard(new StdinLineKeyboard());
  }
  std::atexit(OnExit);
  // A signal the program already takes itself (a hang-up the door ends on
  // through its own exit) keeps its handler.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(sig, OnSignal);
  }
}

void DetachTerminal() {
  if (mirror) {
    LocalConsole().Flush();
    mirror->Release();
  }
  if (ttyKeyboard) ttyKeyboard->LeaveRaw();
}

void HoldTerminalOutput() {
  if (mirror) mirror->Hold();
}

void InvalidateTerminalMirror() {
  if (mirror) mirror->Invalidate();
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

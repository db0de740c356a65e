#include "wait.h"

#include "clock.h"
#include "console.h"
#include "hangup_signal.h"
#include "keyboard.h"
#include "terminal.h"

void PlatformSleep(uint32_t ms) {
  LocalConsole().Flush();
  PlatformClock().SleepMs(ms);
}

void PlatformWaitForInput(int extraFd, int timeoutMs) {
  LocalConsole().Flush();
  Keyboard& keyboard = LocalKeyboard();
  const int pending = keyboard.PendingTimeoutMs();
  if (pending >= 0 && pending < timeoutMs) timeoutMs = pending;
  // A hang-up signal wakes the wait, so the door notices it at once.
  const int fds[3] = {keyboard.WaitFd(), extraFd, HangupSignalFd()};
  PlatformClock().WaitReadable(fds, 3, timeoutMs);
}

bool PlatformWaitForLine(int fd, int timeoutMs, int roomFd) {
  LocalConsole().Flush();
  return PlatformClock().WaitReadableOrRoom(&fd, 1, roomFd, timeoutMs);
}

std::string ConsoleReadLine() {
  ConsoleModel& console = LocalConsole();
  std::string line = LocalKeyboard().ReadLine([&console] { console.Flush(); });
  // The console echoes what was typed; the terminal already showed it, so the
  // mirror redraws from the model to stay in step.
  console.Write(line);
  console.Write("\r\n");
  InvalidateTerminalMirror();
  console.MarkDirty();
  console.Flush();
  return line;
}

// A tiny door over the Win32 kit, for driving the kit in a pseudo-terminal
// and without any terminal. Its own switch /Q (which the kit ignores) skips
// the key reading. It writes what it learnt to probe.out beside itself and
// ends with exit code 3 through DoorHalt.
#include <fstream>
#include <string>
#include <vector>

#include "doorkit.h"

namespace {

void Probe(const std::vector<std::string>& params) {
  Session.ProgramName = "Kit Probe";
  Session.ConfigFileName = "probe.cfg";
  DoorStartup();
  bool quiet = false;
  for (const std::string& p : params) quiet = quiet || p == "/Q";
  DoorWriteLn("|15hello |12" + Session.UserName + "|07");
  std::ofstream("probe.out") << Session.UserName << "\n" << Session.TimeLimit << "\n";
  if (!quiet) {
    DoorWrite("line: ");
    const std::string line = DoorReadLine("", 10, true);
    DoorWriteLn("got [" + line + "]");
    for (int i = 0; i < 2; ++i) {
      const uint8_t key = static_cast<uint8_t>(DoorReadKey());
      DoorWriteLn("key " + std::to_string(key) + (Session.KeyUp ? " up" : ""));
    }
  }
  DoorHalt(3);
}

}  // namespace

int main(int argc, char** argv) { return DoorMain(argc, argv, Probe); }

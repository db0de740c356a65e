// chalkhost: the project's stand-in for BBS software (see door_host.h).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door_host.h"
#include "platform/files.h"

namespace {

// Goes to stdout for --help and to stderr after a bad option. The defaults are typed out by hand
// here, so they have to be kept in step with DoorHostOptions and with main.
void Usage(FILE* out) {
  // The text is itself the format string, so a percent sign added to it has to be doubled.
  std::fprintf(out,
               "usage: chalkhost [options]\n"
               "  --door PATH         the door program (default: chalkw beside chalkhost)\n"
               "  --door-arg ARG      one more argument for the door, after /P and /N (repeatable)\n"
               "  --port N            loopback TCP port to listen on (default 2323; 0 picks one)\n"
               "  --address A         127.0.0.1 (default) or ::1\n"
               "  --nodes DIR         directory for the node directories (default ./nodes)\n"
               "  --nodes-max N       callers served at once, on nodes 1..N (default 4)\n"
               "  --alias NAME        the caller's alias in door32.sys (default Guest)\n"
               "  --real-name NAME    the caller's real name (default Guest Caller)\n"
               "  --minutes N         the caller's time left (default 60)\n"
               "  --post-file PATH    the door's command file (default: line 6 of chalkw.cfg)\n"
               "  --door-log FILE     append the doors' own output here (default /dev/null)\n"
               "  --port-file FILE    write the port listened on into FILE\n"
               "  --goodbye TEXT      what the host says after the door ends\n"
               "  --serial            hand the door a pseudo-terminal as COM1 and write DOOR.SYS\n"
               "  --before-door CMD   run CMD with /bin/sh in the door's directory before each door\n"
               "                      (CHALK_NODE and CHALK_NODE_DIR set), e.g. to refresh its list\n"
               "  --telnet-greet      put each telnet caller's client in character mode first\n"
               "  --charset CS        the callers' character set: cp437 (default, as the door\n"
               "                      speaks) or utf-8 (converted both ways by the host)\n"
               "  --chalkpost PATH    sends each post and flushes the outbox (default: chalkpost\n"
               "                      beside chalkhost; \"\" leaves posts where the door wrote them)\n"
               "  --flush-seconds N   flush the outbox beside the command file at start and every\n"
               "                      N seconds (default 30; 0: at start only)\n"
               "  --help              this text\n"
               "\n"
               "SIGTERM or SIGINT: stop the doors running, then exit.\n"
               "Exit status: 0 stopped by a signal or --help; 1 could not listen or start;\n"
               "2 bad options.\n");
}

// Cuts the program's own path after its last slash and appends the name: /opt/bbs/chalkhost with
// chalkw gives /opt/bbs/chalkw. If the path is not known, the bare name is returned.
std::string BesideSelf(const char* name) {
  std::string dir = ProgramPath();
  if (dir.empty()) return name;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is erased and
  // the bare name is left.
  dir.erase(dir.rfind('/') + 1);
  return dir + name;
}

// The whole text must be a decimal number within low..high. For 0 to 65535, 2323 passes; 23x stops
// strtol before the end, an empty text leaves end at the start, and 70000 is out of range. `out`
// is overwritten even when the result is false, so use it only after true.
bool Number(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an older error would otherwise
  // reject a good number.
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == 0 && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  DoorHostOptions o;
  // Both are set before the options are read, so that --door and --chalkpost can replace them.
  o.door = BesideSelf("chalkw");
  o.chalkpost = BesideSelf("chalkpost");
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    }
    if (a == "--telnet-greet") {
      o.telnetGreet = true;
      continue;
    }
    if (a == "--serial") {
      o.serial = true;
      continue;
    }
    // The options that stand alone are dealt with above. From here on the next argument is taken
    // as the value whatever it looks like, so --door-arg --serial adds --serial to the door's
    // arguments.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "chalkhost: %s needs a value\n", a.c_str());
      Usage(stderr);
      return 2;
    }
    const char* v = argv[++i];
    long n = 0;
    if (a == "--door") {
      o.door = v;
    } else if (a == "--door-arg") {
      o.doorArgs.push_back(v);
    } else if (a == "--port" && Number(v, 0, 65535, n)) {
      // Number has already held the value to 0..65535, so the cast to 16 bits loses nothing.
      o.port = static_cast<uint16_t>(n);
    } else if (a == "--address") {
      o.address = v;
    } else if (a == "--nodes") {
      o.nodesDir = v;
    } else if (a == "--nodes-max" && Number(v, 1, 250, n)) {
      o.maxNodes = static_cast<int>(n);
    } else if (a == "--alias") {
      o.alias = v;
    } else if (a == "--real-name") {
      o.realName = v;
    } else if (a == "--minutes" && Number(v, 0, 100000, n)) {
      // Even at the upper bound of 100000 minutes, a conversion to seconds as in DoorSysText gives
      // 6,000,000, which fits in 32 bits.
      o.minutesLeft = static_cast<int>(n);
    } else if (a == "--post-file") {
      o.postCommandFile = v;
    } else if (a == "--door-log") {
      o.doorLog = v;
    } else if (a == "--port-file") {
      o.portFile = v;
    } else if (a == "--before-door") {
      o.beforeDoor = v;
    } else if (a == "--chalkpost") {
      o.chalkpost = v;
    } else if (a == "--flush-seconds" && Number(v, 0, 86400, n)) {
      o.flushSeconds = static_cast<int>(n);
    } else if (a == "--goodbye") {
      // Taken as it stands: a backslash sequence is not decoded here, so line ends must already be
      // real characters in the argument.
      o.goodbye = v;
    } else if (a == "--charset" && (std::string(v) == "cp437" || std::string(v) == "utf-8")) {
      o.charset = v;
    } else {
      // Known options arrive here as well when Number or the character set test turns their value
      // down, because a failed test falls through the rest of the chain.
      std::fprintf(stderr, "chalkhost: bad option or value: %s %s\n", a.c_str(), v);
      Usage(stderr);
      return 2;
    }
  }
  // Checked after the loop, so the last --address given decides. The comparison is on the text
  // alone, which means localhost is refused too.
  if (o.address != "127.0.0.1" && o.address != "::1") {
    std::fprintf(stderr, "chalkhost: only the loopback addresses 127.0.0.1 and ::1 are served\n");
    return 2;
  }
  return DoorHost(o).Run();
}

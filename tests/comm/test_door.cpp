// A tiny door for testing the door host and the transports without the
// door application: it takes door32.sys (or else DOOR.SYS, for a COM port)
// from the /P directory, opens the connection, greets the caller and echoes
// keys, blocking on the port's input wait descriptor between them.
//   /S       redraws a spinner every 40 ms while it waits
//   Q        says "bye", ends with exit code 0 and leaves the socket open
//   P        writes a post's command file (/C<path>) as the wall door does, for
//            the service at /U<address> (default http://127.0.0.1:9), then
//            ends with 0
//   carrier lost: exit code 10
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "comm_routines.h"
#include "fd_wait.h"

namespace {

void Send(const std::string& s) {
  for (char c : s) CommSendChar(static_cast<uint8_t>(c));
}

std::string Line(std::ifstream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".", node = "1", postFile, service = "http://127.0.0.1:9";
  bool spinner = false;  // /S: redraw a spinner every 40 ms while waiting, as the menu does
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() >= 2 && (a[0] == '/' || a[0] == '-')) {
      const char key = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
      if (key == 'P') dir = a.substr(2);
      if (key == 'N') node = a.substr(2);
      if (key == 'S') spinner = true;
      if (key == 'C') postFile = a.substr(2);  // "%N" is the node, as the door reads it
      if (key == 'U') service = a.substr(2);
    }
  }
  for (size_t at; (at = postFile.find("%N")) != std::string::npos;) postFile.replace(at, 2, node);
  bool byNumber = false;
  if (std::ifstream drop(dir + "/door32.sys"); drop) {
    const int commType = std::atoi(Line(drop).c_str());
    const int handle = std::atoi(Line(drop).c_str());
    CommCreate(commType);
    CommOpenHandle(handle);
  } else if (std::ifstream doorSys(dir + "/DOOR.SYS"); doorSys) {
    const std::string com = Line(doorSys);  // COM1:
    const int rate = std::atoi(Line(doorSys).c_str());
    CommCreate(1);
    if (com.size() < 4 || !CommOpen(static_cast<uint8_t>(com[3] - '0'), rate, 8, 'N', 1)) return 5;
    byNumber = true;
  } else {
    std::fprintf(stderr, "test door: no drop file in %s\n", dir.c_str());
    return 4;
  }
  // A port the door opened itself is the door's to close; one the BBS
  // handed over stays open for it.
  auto end = [byNumber](int code) {
    if (byNumber) CommClose();
    return code;
  };
  Send("test door on node " + node + "\r\npress keys, Q quits\r\n");
  const int wake = CommInputWaitFd();
  for (;;) {
    if (!CommCarrier()) return 10;
    if (!CommCharReady()) {
      FdWatch watch{wake, kFdReadable};
      if (spinner) {
        static const char frames[] = "|/-\\";
        static int frame = 0;
        // In two pieces a millisecond apart, as the menu's key poll splits them.
        Send("\x1b[23;69H");
        FdWait(&watch, 1, 1);
        Send(std::string("\x1b[23;69H") + frames[frame++ % 4]);
        FdWait(&watch, 1, 40);
      } else {
        FdWait(&watch, 1, wake >= 0 ? 20000 : 1);
      }
      continue;
    }
    const char c = static_cast<char>(CommReadChar());
    if (c == 'Q') {
      Send("bye\r\n");
      return end(0);
    }
    if (c == 'P' && !postFile.empty()) {
      std::ofstream post(postFile, std::ios::trunc);
      post << "curl -u 'test:test password' -X POST -d \"oneliner=test+post+from+node+" << node
           << "&alias=Tester&bbsname=Test+BBS\" '" << service << "/api/onelinerz.xml'\nexit\n";
      post.close();
      Send("posted\r\n");
      return end(0);
    }
    Send(std::string(1, c));
  }
}

// The least a turning spinner can cost over telnet: the door's own pattern
// with nothing else. The program accepts the caller on a loopback port (with
// TCP_NODELAY, as the door host sets it), keeps a second thread asleep in
// poll for the caller's input (as the telnet reader is), and every 40 ms
// wakes from a poll on an eventfd (the transport's wake-up descriptor) and
// sends one 17-byte frame. It prints the port, waits for the caller, and at
// the end prints its CPU per frame: all threads, and the wake-up and the send
// apart.
//   idle_floor SECONDS [nagle]     "nagle" leaves TCP_NODELAY off
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

double CpuUs(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int frames = atoi(argv[1]) * 25;
  const bool nagle = argc > 2 && strcmp(argv[2], "nagle") == 0;

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  printf("%d\n", ntohs(address.sin_port));
  fflush(stdout);
  const int caller = accept(listener, nullptr, nullptr);
  if (caller < 0) return 1;
  if (!nagle) {
    int on = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  const int wake = eventfd(0, EFD_NONBLOCK);
  std::thread([caller] {
    pollfd input{caller, POLLIN, 0};
    poll(&input, 1, -1);
  }).detach();

  const char frame[] = "\x1b[23;69H\x1b[23;69H/";
  double inWait = 0, inSend = 0;
  const double start = CpuUs(CLOCK_PROCESS_CPUTIME_ID);
  for (int i = 0; i < frames; ++i) {
    const double t0 = CpuUs(CLOCK_THREAD_CPUTIME_ID);
    pollfd key{wake, POLLIN, 0};
    poll(&key, 1, 40);
    const double t1 = CpuUs(CLOCK_THREAD_CPUTIME_ID);
    send(caller, frame, 17, MSG_DONTWAIT | MSG_NOSIGNAL);
    inWait += t1 - t0;
    inSend += CpuUs(CLOCK_THREAD_CPUTIME_ID) - t1;
  }
  const double total = (CpuUs(CLOCK_PROCESS_CPUTIME_ID) - start) / frames;
  printf("floor%s: %.1f us/frame (wake-up %.1f, send %.1f) = %.3f%% of one core over %d frames\n",
         nagle ? " without TCP_NODELAY" : "", total, inWait / frames, inSend / frames, total / 400.0, frames);
}

// Floor: one poll timeout wake-up and one 17-byte loopback TCP send every 40 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
int main(int argc, char** argv) {
  int port = atoi(argv[1]); int seconds = atoi(argv[2]);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{}; a.sin_family = AF_INET; a.sin_port = htons(port); a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, (sockaddr*)&a, sizeof a) != 0) return 1;
  const char frame[] = "\x1b[23;69H\x1b[23;69H/";
  int frames = seconds * 25;
  rusage r0; getrusage(RUSAGE_SELF, &r0);
  for (int i = 0; i < frames; ++i) {
    pollfd p{0, 0, 0};
    poll(&p, 1, 40);
    send(s, frame, 17, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  rusage r1; getrusage(RUSAGE_SELF, &r1);
  double cpu = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec) + (r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
               ((r1.ru_utime.tv_usec - r0.ru_utime.tv_usec) + (r1.ru_stime.tv_usec - r0.ru_stime.tv_usec)) / 1e6;
  printf("floor: %.4f s CPU over %d frames = %.1f us/frame = %.3f%% of one core\n", cpu, frames, cpu / frames * 1e6, cpu / (frames * 0.040) * 100);
}

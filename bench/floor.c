/* The floor the doors are measured against: a program that does only the
 * job itself, on a descriptor it inherits (a connected socket or a pty
 * slave), with nothing of a door around it.
 *
 *   floor echo FD ERASE   each read's echo in one write; a backspace (8) is
 *                         answered with the bytes of ERASE ("telnet": the
 *                         line editor's "\b \b" ESC[s " " ESC[u, "serial":
 *                         "\b \b"), any other byte with itself
 *   floor screen FD FILE  FILE's bytes in one write(), then the CPU time
 *                         of that write (us, on stderr), then waits for the
 *                         hang-up
 *   floor wait FD         one byte at once (its start), then waits for the
 *                         hang-up and exits
 * A tty descriptor is made raw first. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void put(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) exit(1);
    p += w;
    n -= (size_t)w;
  }
}

static void hang_up_wait(int fd) {
  char b[4096];
  while (read(fd, b, sizeof b) > 0) {}
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  int fd = atoi(argv[2]);
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  if (strcmp(argv[1], "echo") == 0 && argc > 3) {
    const char *erase = strcmp(argv[3], "telnet") == 0 ? "\b \b\x1b[s \x1b[u" : "\b \b";
    char in[64], out[64 * 16];
    ssize_t n;
    while ((n = read(fd, in, sizeof in)) > 0) {
      size_t o = 0;
      for (ssize_t i = 0; i < n; ++i) {
        if (in[i] == 8) {
          memcpy(out + o, erase, strlen(erase));
          o += strlen(erase);
        } else {
          out[o++] = in[i];
        }
      }
      put(fd, out, o);
    }
    return 0;
  }
  if (strcmp(argv[1], "screen") == 0 && argc > 3) {
    FILE *f = fopen(argv[3], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *screen = malloc((size_t)size);
    if (!screen || fread(screen, 1, (size_t)size, f) != (size_t)size) return 1;
    fclose(f);
    struct timespec before, after;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    put(fd, screen, (size_t)size);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    long us = (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_nsec - before.tv_nsec) / 1000;
    fprintf(stderr, "%ld\n", us);
    hang_up_wait(fd);
    return 0;
  }
  if (strcmp(argv[1], "wait") == 0) {
    put(fd, "!", 1);
    hang_up_wait(fd);
    return 0;
  }
  return 2;
}

/*
 * Starts programs with fork and exec and collects how they ended. ProcessStart prepares the
 * arguments and environment, forks, and reads a close-on-exec report pipe: a successful exec
 * closes the child's end and gives end of file, while a failed step sends its errno. The parent
 * thus learns whether the program started before it feeds any standard input or returns the
 * process id.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "descriptor.h"

namespace {

[[noreturn]] void ChildFail(int report) {
  int e = errno;
  ssize_t ignored = write(report, &e, sizeof e);
  (void)ignored;
  // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers copied from the parent.
  _exit(127);
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void Child(const ProcessSpec& spec, char* const* argv, char* const* envp, int feedRead, int report) {
  sigset_t none;
  sigemptyset(&none);
  // The signal mask survives both fork and exec, so a signal blocked in the parent would stay
  // blocked in the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across exec; without this a parent that called IgnoreHangUp would
  // pass that on.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP, SIGQUIT}) sigaction(sig, &dfl, nullptr);

  auto fail = [report] { ChildFail(report); };
  const int in = spec.feedStdin ? feedRead : spec.stdinFd;
  if (in >= 0 && dup2(in, 0) < 0) fail();
  if (spec.stdoutFd >= 0 && dup2(spec.stdoutFd, 1) < 0) fail();
  if (spec.stderrFd >= 0 && dup2(spec.stderrFd, 2) < 0) fail();
  for (int fd : spec.inheritFds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) < 0) fail();
  }
  if (!spec.workDir.empty() && chdir(spec.workDir.c_str()) != 0) fail();
  execvpe(argv[0], argv, envp);
  ChildFail(report);
}

}  // namespace

pid_t ProcessStart(const ProcessSpec& spec, std::string& error) {
  if (spec.argv.empty()) {
    error = "no program given";
    return -1;
  }
  std::vector<char*> argv;
  for (const std::string& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The environment is built before the fork: the child may only exec.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    const std::string name = var.substr(0, var.find('='));
    bool replaced = false;
    // Whole names are compared, up to the "=": "PATH=/bin" replaces PATH but leaves a variable
    // named PATHS alone.
    for (const std::string& add : spec.env) replaced = replaced || add.substr(0, add.find('=')) == name;
    if (!replaced) envText.push_back(var);
  }
  envText.insert(envText.end(), spec.env.begin(), spec.env.end());
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  int feed[2] = {-1, -1};
  if (spec.feedStdin && pipe2(feed, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) Child(spec, argv.data(), envp.data(), feed[0], report[1]);
  // Saved first, because the close calls below may overwrite errno.
  const int forkError = errno;
  // While the parent held this end open, the read below would never see end of file after a
  // successful exec.
  close(report[1]);
  if (feed[0] >= 0) close(feed[0]);
  if (pid < 0) {
    error = std::strerror(forkError);
    close(report[0]);
    if (feed[1] >= 0) close(feed[1]);
    return -1;
  }
  int childError = 0;
  ssize_t n;
  do {
    n = read(report[0], &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == sizeof childError) {
    if (feed[1] >= 0) close(feed[1]);
    // The failed child is reaped here, as the caller gets no process id to wait for.
    ProcessWait(pid);
    error = spec.argv[0] + ": " + std::strerror(childError);
    return -1;
  }
  if (feed[1] >= 0) {
    // A child that stops reading early only loses the rest of its input.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    WriteAll(feed[1], spec.stdinText);
    sigaction(SIGPIPE, &old, nullptr);
    close(feed[1]);
  }
  return pid;
}

int ProcessWait(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int ProcessRun(const ProcessSpec& spec, std::string& error) {
  const pid_t pid = ProcessStart(spec, error);
  return pid < 0 ? -1 : ProcessWait(pid);
}

// kill takes 0 and negative numbers as process groups or, for -1, every process it may signal, so
// the -1 of a failed start must not reach it.
bool ProcessSignal(pid_t pid, int signal) { return pid > 0 && kill(pid, signal) == 0; }

void IgnoreHangUp() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
}

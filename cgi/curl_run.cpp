#include "curl_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

extern char** environ;

namespace cgi {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

std::string FindCurl(const char* pathList) {
  std::string_view dirs = pathList ? pathList : "";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry would mean the current directory, which under a web
    // server is no place to pick a program from.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/curl";
    if (IsExecutableFile(candidate)) return candidate;
  }
  if (IsExecutableFile("/usr/bin/curl")) return "/usr/bin/curl";
  return {};
}

std::string CurlConfigQuote(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      default: out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

bool RunCurl(const std::string& curlPath, const CurlRun& run, std::string* error) {
  if (curlPath.empty()) {
    *error = "curl not found on PATH or in /usr/bin";
    return false;
  }
  // The config is tiny, so it fits the pipe whole before curl starts and the
  // write cannot wait on a reader.
  if (run.config.size() > 16384) {
    *error = "curl config too long";
    return false;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = ErrnoText("pipe", errno);
    return false;
  }
  bool written = WriteAll(pipeFds[1], run.config);
  int writeErr = errno;
  close(pipeFds[1]);
  if (!written) {
    close(pipeFds[0]);
    *error = ErrnoText("writing curl config", writeErr);
    return false;
  }

  std::vector<std::string> argStore;
  argStore.reserve(run.args.size() + 1);
  argStore.push_back("curl");
  argStore.insert(argStore.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outFds[2] = {-1, -1};
  if (run.captured && pipe2(outFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    *error = ErrnoText("pipe", errno);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  if (run.captured) {
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
  } else if (run.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, run.stdoutFd, STDOUT_FILENO);
  }
  pid_t pid = 0;
  int spawnErr = posix_spawn(&pid, curlPath.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (outFds[1] >= 0) close(outFds[1]);
  if (spawnErr != 0) {
    if (outFds[0] >= 0) close(outFds[0]);
    *error = ErrnoText(curlPath.c_str(), spawnErr);
    return false;
  }
  if (run.captured) {
    // Read to the end before waiting, so curl never blocks on a full pipe.
    run.captured->clear();
    std::string tail;
    char buf[4096];
    for (;;) {
      ssize_t n = read(outFds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view chunk(buf, static_cast<std::size_t>(n));
      std::size_t room = kCaptureMax - std::min(kCaptureMax, run.captured->size());
      run.captured->append(chunk.substr(0, room));
      if (chunk.size() > room) {
        tail.append(chunk.substr(room));
        if (tail.size() > kCaptureTail) tail.erase(0, tail.size() - kCaptureTail);
      }
    }
    run.captured->append(tail);
    close(outFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace cgi

#include "door_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "charset.h"
#include "drop_file.h"
#include "platform/descriptor.h"
#include "platform/file_replace.h"
#include "relayed_line.h"
#include "signal_queue.h"
#include "socket.h"
#include "telnet_greet.h"
#include "wait_set.h"

namespace fs = std::filesystem;

namespace {

std::string DirOf(const std::string& program) {
  std::error_code ec;
  fs::path p = fs::canonical(program, ec);
  if (ec) p = fs::absolute(program);
  return p.parent_path().string();
}

// Line n (1-based) of a text file, without its line end.
std::string FileLine(const std::string& path, int n) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!std::getline(in, line)) return {};
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Writes `text` to `path` whole, mode 0644: a temporary name beside it, then
// renamed, so the door never reads half a file.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string& error) {
  return ReplaceFileAtomically(path, text, 0644, &error);
}

// The caller's drop file of the kind `name` (see wall/drop_file.h) in the node's directory.
bool WriteDropFile(const std::string& nodeDir, std::string_view name, const wall::DropFileCaller& caller,
                   std::string& error) {
  const wall::DropFileFormat& format = *wall::DropFileFormatNamed(name);
  return WriteFileWhole(nodeDir + format.fileName(caller.node), format.write(caller), error);
}

}  // namespace

std::string DoorHost::NodeDir(int node) const {
  return (fs::path(options_.nodesDir) / ("node" + std::to_string(node))).string() + "/";
}

std::string ExpandNode(const std::string& path, int node) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'N') {
      out += std::to_string(node);
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string DoorHost::PostCommandPath(int node) const {
  const std::string doorDir = DirOf(options_.door);
  std::string path = options_.postCommandFile;
  if (path.empty()) path = FileLine((fs::path(doorDir) / "chalkw.cfg").string(), 6);
  if (path.empty()) return {};
  path = ExpandNode(path, node);
  fs::path p(path);
  return (p.is_absolute() ? p : fs::path(doorDir) / p).string();
}

void DoorHost::Log(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  std::fprintf(stderr, "chalkhost: %s\n", line.c_str());
  std::fflush(stderr);
}

int DoorHost::Run() {
  if (options_.door.empty()) {
    std::fprintf(stderr, "chalkhost: no door program given (--door)\n");
    return 2;
  }
  if (options_.maxNodes < 1 || options_.maxNodes > 250) {
    std::fprintf(stderr, "chalkhost: --nodes-max must be 1 to 250\n");
    return 2;
  }
  nodes_.assign(static_cast<size_t>(options_.maxNodes) + 1, Node{});

  // Signals are taken in the main loop only; sessions and doors never see them.
  SignalQueue stopSignals({SIGINT, SIGTERM});
  IgnoreBrokenPipe();

  std::string error;
  const int listenFd = SocketListenLoopback(options_.address, options_.port, error);
  if (listenFd < 0) {
    std::fprintf(stderr, "chalkhost: cannot listen on %s port %u: %s\n", options_.address.c_str(),
                 options_.port, error.c_str());
    return 1;
  }
  const uint16_t port = SocketLocalPort(listenFd);
  if (!options_.portFile.empty() && !WriteFileWhole(options_.portFile, std::to_string(port) + "\n", error)) {
    std::fprintf(stderr, "chalkhost: %s\n", error.c_str());
    return 1;
  }
  std::printf("chalkhost: listening on %s port %u\n", options_.address.c_str(), port);
  std::fflush(stdout);

  // The main loop wakes for a caller, or for either of these: a stop
  // signal, or a session that ended and is to be joined.
  WaitSet wakers;
  if (!wakers.Create() || !wakers.Add(stopSignals.Fd()) || !wakers.Add(sessionEnded_.fd())) {
    std::fprintf(stderr, "chalkhost: cannot wait for signals: %s\n", std::strerror(errno));
    SocketClose(listenFd);
    return 1;
  }
  if (!options_.chalkpost.empty()) flusher_ = std::thread(&DoorHost::RunFlusher, this);

  uint64_t nextSession = 1;
  for (;;) {
    const FdWaitResult woke = FdWaitReadable(listenFd, wakers.Fd(), -1);
    if (woke == FdWaitResult::kFailed) break;
    if (woke == FdWaitResult::kWoken) {
      sessionEnded_.Clear();
      JoinEndedSessions();
      if (const int sig = stopSignals.TakeIfAny()) {
        Log("stopping on signal " + std::to_string(sig));
        break;
      }
      continue;
    }
    if (woke != FdWaitResult::kReadable) continue;
    int acceptError = 0;
    const int caller = SocketAccept(listenFd, acceptError);
    if (caller < 0) continue;
    int node = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int n = 1; n <= options_.maxNodes; ++n) {
        if (!nodes_[static_cast<size_t>(n)].busy) {
          nodes_[static_cast<size_t>(n)].busy = true;
          node = n;
          break;
        }
      }
    }
    if (node == 0) {
      static const char busy[] = "\r\nAll nodes are busy. Please call again later.\r\n";
      int ignored = 0;
      SocketSend(caller, reinterpret_cast<const uint8_t*>(busy), sizeof busy - 1, ignored);
      SocketShutdown(caller);
      SocketClose(caller);
      Log("caller turned away: all nodes busy");
      continue;
    }
    const uint64_t id = nextSession++;
    sessions_.emplace(id, std::thread(&DoorHost::Session, this, node, caller, id));
  }

  SocketClose(listenFd);
  StopFlusher();
  // A clean stop: ask every running door to end, then make sure it does.
  StopDoors(SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool any = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const Node& n : nodes_) any = any || n.busy;
    }
    if (!any) break;
    if (std::chrono::steady_clock::now() > until) {
      StopDoors(SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& [id, t] : sessions_) t.join();
  sessions_.clear();
  Log("stopped");
  return 0;
}

void DoorHost::StopDoors(int sig) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Node& n : nodes_) {
    if (n.busy && n.door > 0) ProcessSignal(n.door, sig);
  }
}

void DoorHost::SessionEnded(uint64_t id) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended_.push_back(id);
  }
  sessionEnded_.Wake();
}

// A finished thread keeps its stack until it is joined: join each session
// as it ends, so a host that served many callers holds no more than one
// that served a few.
void DoorHost::JoinEndedSessions() {
  std::vector<uint64_t> ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ended.swap(ended_);
  }
  for (uint64_t id : ended) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) continue;
    it->second.join();
    sessions_.erase(it);
  }
}

void DoorHost::Session(int node, int socket, uint64_t id) {
  const std::string nodeDir = NodeDir(node);
  std::error_code ec;
  fs::create_directories(nodeDir, ec);
  // The caller's drop file is no one else's business.
  fs::permissions(nodeDir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (options_.telnetGreet && !options_.serial) TelnetGreet(socket);
  RunBeforeDoor(node, nodeDir);

  wall::DropFileCaller caller;
  caller.handle = socket;
  caller.node = node;
  caller.alias = options_.alias;
  caller.realName = options_.realName;
  caller.minutesLeft = options_.minutesLeft;
  std::string error;
  int code = -1;
  RelayedLine line;
  bool ready;
  // A UTF-8 caller's line goes through the host, which converts it.
  const bool utf8 = options_.charset == "utf-8";
  if (options_.serial) {
    caller.commType = 1;
    ready = line.Open(error) && WriteDropFile(nodeDir, "DOOR.SYS", caller, error);
  } else {
    if (utf8) {
      ready = line.OpenSocketPair(error);
      caller.handle = line.DoorSocket();
    } else {
      ready = true;
    }
    ready = ready && WriteDropFile(nodeDir, "door32.sys", caller, error);
  }
  if (ready && utf8) {
    auto toCaller = std::make_shared<CharsetConverter>(CharsetConverter::Direction::ToCaller, !options_.serial);
    auto fromCaller = std::make_shared<CharsetConverter>(CharsetConverter::Direction::FromCaller, !options_.serial);
    line.Convert([toCaller](const uint8_t* data, size_t size, std::string& out) { toCaller->Convert(data, size, out); },
                 [fromCaller](const uint8_t* data, size_t size, std::string& out) {
                   fromCaller->Convert(data, size, out);
                 });
  }
  if (!ready) {
    Log("node " + std::to_string(node) + ": " + error);
  } else {
    // The door's keyboard is a pipe that never speaks: it has no sysop.
    UniqueFd keyboard, keyboardWriter;
    MakePipe(keyboard, keyboardWriter);
    UniqueFd log = OpenForAppend(options_.doorLog);
    ProcessSpec spec;
    spec.argv = {options_.door, "/P" + nodeDir, "/N" + std::to_string(node)};
    spec.argv.insert(spec.argv.end(), options_.doorArgs.begin(), options_.doorArgs.end());
    if (options_.serial) {
      spec.env = {"CHALK_COM1=" + line.DevicePath()};
      line.StartRelay(socket);
    } else if (utf8) {
      spec.inheritFds = {line.DoorSocket()};
      line.StartRelay(socket);
    } else {
      spec.inheritFds = {socket};
    }
    spec.stdinFd = keyboard.get();
    spec.stdoutFd = spec.stderrFd = log.get();
    const pid_t pid = ProcessStart(spec, error);
    keyboard.reset();
    log.reset();
    if (pid < 0) {
      Log("node " + std::to_string(node) + ": cannot start the door: " + error);
    } else {
      {
        std::lock_guard<std::mutex> hold(lock_);
        nodes_[static_cast<size_t>(node)].door = pid;
      }
      Log("node " + std::to_string(node) + ": door started for a caller");
      code = ProcessWait(pid);
      {
        std::lock_guard<std::mutex> hold(lock_);
        nodes_[static_cast<size_t>(node)].door = -1;
      }
      Log("node " + std::to_string(node) + ": door ended with exit code " + std::to_string(code));
    }
    keyboardWriter.reset();
  }
  line.Finish();
  RunPostCommand(node);

  // The door left the socket open: the BBS still has the caller. The
  // goodbye gets a few seconds to go out, and the connection is closed so
  // that it still arrives.
  int sendError = 0;
  if (!SocketSendAll(socket, reinterpret_cast<const uint8_t*>(options_.goodbye.data()), options_.goodbye.size(),
                     5000, sendError))
    Log("node " + std::to_string(node) + ": the goodbye did not reach the caller: " + std::strerror(sendError));
  SocketCloseAfterSending(socket, 2000);
  {
    std::lock_guard<std::mutex> hold(lock_);
    nodes_[static_cast<size_t>(node)].busy = false;
  }
  SessionEnded(id);
}

void DoorHost::RunBeforeDoor(int node, const std::string& nodeDir) {
  if (options_.beforeDoor.empty()) return;
  std::string error;
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", options_.beforeDoor};
  spec.workDir = DirOf(options_.door);
  spec.env = {"CHALK_NODE=" + std::to_string(node), "CHALK_NODE_DIR=" + nodeDir};
  spec.feedStdin = true;  // nothing to read: it is no one's terminal
  UniqueFd log = OpenForAppend(options_.doorLog);
  spec.stdoutFd = spec.stderrFd = log.get();
  const int code = ProcessRun(spec, error);
  log.reset();
  Log("node " + std::to_string(node) + ": before-door command ended with exit code " + std::to_string(code) +
      (code < 0 ? " (" + error + ")" : ""));
}

void DoorHost::RunPostCommand(int node) {
  const std::string path = PostCommandPath(node);
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec)) return;  // no post this time
  if (options_.chalkpost.empty()) {
    Log("node " + std::to_string(node) + ": a post was left in " + path + ", and no chalkpost is set to send it");
    return;
  }
  // chalkpost takes the file at once, so a post is sent once even when
  // nodes share the path; a file another node's door writes later is that
  // node's, or the next flush's.
  std::string error;
  ProcessSpec spec;
  spec.argv = {options_.chalkpost, path};
  spec.workDir = DirOf(options_.door);
  spec.feedStdin = true;
  const int code = ProcessRun(spec, error);
  const std::string what = code == 0    ? "stored"
                           : code == 75 ? "waits in the outbox"
                           : code == 65 ? "refused, moved to rejected/"
                                        : "not sent (chalkpost exit code " + std::to_string(code) + ")";
  Log("node " + std::to_string(node) + ": post " + what + (code < 0 ? " (" + error + ")" : ""));
}

void DoorHost::FlushOutboxes() {
  // Each node's command file may lie in a folder of its own ("%N").
  std::vector<std::string> dirs;
  for (int n = 1; n <= options_.maxNodes; ++n) {
    const std::string path = PostCommandPath(n);
    if (path.empty()) continue;
    const std::string dir = fs::path(path).parent_path().string();
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    std::error_code ec;
    if (!fs::is_directory(fs::path(dir) / "outbox", ec)) continue;  // nothing ever waited there
    ProcessSpec spec;
    spec.argv = {options_.chalkpost, "--flush", dir};
    spec.feedStdin = true;
    std::string error;
    pid_t pid;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_) return;
      pid = flushing_ = ProcessStart(spec, error);
    }
    if (pid < 0) {
      Log("cannot start " + options_.chalkpost + ": " + error);
      return;
    }
    ProcessWait(pid);
    std::lock_guard<std::mutex> hold(lock_);
    flushing_ = -1;
  }
}

void DoorHost::RunFlusher() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    hold.unlock();
    FlushOutboxes();
    hold.lock();
    if (options_.flushSeconds <= 0) break;
    flusherWake_.wait_for(hold, std::chrono::seconds(options_.flushSeconds), [this] { return stopping_; });
  }
}

void DoorHost::StopFlusher() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // A post it is sending stays in the outbox for the next start.
    if (flushing_ > 0) ProcessSignal(flushing_, SIGTERM);
  }
  flusherWake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

// A small stand-in for BBS software: it listens on a loopback TCP port and,
// for each caller, writes door32.sys (comm type 2, the socket's descriptor
// number) in a node directory of its own, starts the door with the socket
// inherited, waits for it, hands the command file the door left behind to
// chalkpost, then says goodbye on the socket the door left open. While it
// runs it has chalkpost resend the posts that wait in the outbox. Its serial
// variant writes DOOR.SYS and hands the door a pseudo-terminal instead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fd_wait.h"
#include "process.h"

struct DoorHostOptions {
  std::string address = "127.0.0.1";  // or "::1"; nothing else is served
  uint16_t port = 2323;                // 0 picks a free one
  std::string door;                    // the door program
  std::vector<std::string> doorArgs;   // after /P and /N
  std::string nodesDir = "nodes";
  int maxNodes = 4;
  std::string alias = "Guest";
  std::string realName = "Guest Caller";
  int minutesLeft = 60;
  // The door's command file; empty: line 6 of chalkw.cfg beside the door.
  // Taken relative to the door's directory; each "%N" is the node number,
  // as the door reads it.
  std::string postCommandFile;
  std::string doorLog = "/dev/null";  // where the doors' own output goes
  std::string portFile;               // the port actually listened on is written here
  std::string goodbye = "\r\nBack at the BBS. Goodbye!\r\n";
  // The serial variant: the caller is relayed to a pseudo-terminal that the
  // door opens as COM1 (CHALK_COM1), and the drop file is DOOR.SYS.
  bool serial = false;
  // Run with /bin/sh -c in the door's directory before each door starts
  // (as a BBS event, e.g. to refresh the door's list file), with CHALK_NODE
  // and CHALK_NODE_DIR set; the door starts whatever its exit code.
  std::string beforeDoor;
  // Greet each telnet caller into character mode before the door starts.
  bool telnetGreet = false;
  // The caller's character set: "cp437" (as the door speaks, bytes as they
  // are) or "utf-8" (the host converts both ways, relaying the line).
  std::string charset = "cp437";
  // The program that sends a door's post (chalkpost FILE) and resends what
  // waits in the outbox beside the command file (chalkpost --flush DIR).
  std::string chalkpost;
  int flushSeconds = 30;  // how often the outbox is flushed; 0: never
};

// Each "%N" in path becomes the node number.
std::string ExpandNode(const std::string& path, int node);

class DoorHost {
 public:
  explicit DoorHost(DoorHostOptions options) : options_(std::move(options)) {}
  // Serves callers until SIGINT or SIGTERM; returns the exit code.
  int Run();

 private:
  struct Node {
    bool busy = false;
    pid_t door = -1;
  };
  void Session(int node, int socket, uint64_t id);
  void SessionEnded(uint64_t id);
  void JoinEndedSessions();
  void RunPostCommand(int node);
  void FlushOutboxes();
  void RunFlusher();
  void StopFlusher();
  void RunBeforeDoor(int node, const std::string& nodeDir);
  std::string PostCommandPath(int node) const;
  std::string NodeDir(int node) const;
  void Log(const std::string& line);
  void StopDoors(int signal);

  DoorHostOptions options_;
  std::mutex lock_;  // guards nodes_, ended_, the flusher's state and the log
  std::vector<Node> nodes_;
  // Running sessions by id; only the main loop adds, joins and removes.
  std::map<uint64_t, std::thread> sessions_;
  std::vector<uint64_t> ended_;  // sessions done, to be joined
  WakeFd sessionEnded_;  // an ended session wakes the main loop
  std::thread flusher_;
  std::condition_variable flusherWake_;
  bool stopping_ = false;
  pid_t flushing_ = -1;  // the running flush, stopped when the host stops
};

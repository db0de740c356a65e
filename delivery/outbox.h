// Where posts wait that could not be delivered yet, and where those go that
// the service refused. Both live beside the door's command file:
//   outbox/    posts to send again, oldest first ("<UTC time>-<random>.post")
//   rejected/  posts the service refused or that waited too long, each with
//              a "<name>.reason" file naming the status and the reason
// Both directories are the owner's alone (the posts hold the service
// password). A post file is never rewritten, only renamed, and each sender
// holds a lock on the file it sends, so that no two send the same one.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "send_post.h"

namespace delivery {

// Exit codes of chalkpost (those of sysexits.h).
inline constexpr int kExitStored = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitRefused = 65;    // EX_DATAERR: in rejected/ now
inline constexpr int kExitNoInput = 66;    // EX_NOINPUT: no such command file
inline constexpr int kExitCantCreate = 73; // EX_CANTCREAT: outbox/ or rejected/ cannot be made
inline constexpr int kExitTryLater = 75;   // EX_TEMPFAIL: in outbox/ now

struct DeliveryOptions {
  std::chrono::milliseconds timeout{30000};  // one whole attempt
  std::chrono::hours maxAge{24 * 7};         // in the outbox at most this long
  std::function<void(const std::string&)> log = [](const std::string&) {};
  // The sender; tests of the spool's rules give one of their own.
  std::function<SendResult(const PostRequest&, std::chrono::milliseconds)> send = SendPost;
};

struct FlushSummary {
  int stored = 0;
  int rejected = 0;
  int waiting = 0;  // still in the outbox
  bool busy = false;      // another flush was at work; nothing was done
  bool unusable = false;  // outbox/ or rejected/ cannot be made
};

class Spool {
 public:
  // `dir` holds outbox/ and rejected/ (the command file's directory).
  Spool(std::string dir, DeliveryOptions options);

  // Takes the command file into the outbox at once, then sends it; one of
  // the exit codes above.
  int PostFile(const std::string& commandFile);

  // Sends what waits in the outbox, oldest first, until the service cannot
  // take more now; posts older than the maximum age go to rejected/.
  FlushSummary Flush();

  std::string OutboxDir() const { return dir_ + "outbox/"; }
  std::string RejectedDir() const { return dir_ + "rejected/"; }

 private:
  bool Prepare();
  enum class Result { kStored, kWaiting, kRejected };
  Result SendHeld(const std::string& name, const std::string& content);
  bool Reject(const std::string& name, const std::string& status, const std::string& reason);
  void RemoveStaleTemporaries();

  std::string dir_;
  DeliveryOptions options_;
};

// A new outbox name; names sort in the order they were made.
std::string NewPostName(std::chrono::system_clock::time_point now);

// The address without a user name or password in it, for logs.
std::string AddressForLog(const std::string& url);

}  // namespace delivery

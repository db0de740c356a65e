// chalkpost: sends the post a door left behind to the wall service, and
// keeps what cannot go now in an outbox for a later flush (see
// delivery/outbox.h and docs/delivery.md).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outbox.h"
#include "process.h"

namespace {

// Printed with fputs or through %s, not used as a format, so percent signs need no doubling here.
// The exit codes listed have to agree with the delivery::kExit constants that main returns.
constexpr const char* kUsage =
    "usage: chalkpost [options] FILE\n"
    "       chalkpost [options] --flush DIR\n"
    "\n"
    "chalkpost FILE sends the post in FILE, the command file a door writes when a\n"
    "caller adds a one-liner. It takes the file at once into DIR/outbox/ (DIR being\n"
    "the file's folder), sends it to the service the file names, and removes it\n"
    "once the service has stored it. chalkpost --flush DIR sends again, oldest\n"
    "first, what waits in DIR/outbox/. Posts the service refuses, and posts older\n"
    "than the maximum age, go to DIR/rejected/, each beside a .reason file.\n"
    "\n"
    "options:\n"
    "  --flush DIR        send what waits in DIR/outbox/ (DIR may also be the outbox itself)\n"
    "  --timeout SECONDS  time allowed for one whole attempt (default 30)\n"
    "  --max-age DAYS     days a post may wait in the outbox (default 7)\n"
    "  --quiet            report only failures\n"
    "  --help             this text\n"
    "\n"
    "exit codes:\n"
    "  0   stored (for --flush: nothing is left waiting, or another flush is at work)\n"
    "  64  bad command line\n"
    "  65  refused by the service (400, 401, 403, 413, ...) or not a post file:\n"
    "      moved to rejected/, the reason beside it\n"
    "  66  FILE does not exist\n"
    "  73  outbox/ or rejected/ cannot be made\n"
    "  75  not delivered now (network error, time-out, 5xx, 429): waits in outbox/\n"
    "      (for --flush: posts are still waiting)\n"
    "\n"
    "A hang-up signal does not stop chalkpost. The password is read from FILE only\n"
    "and never shown.\n";

// Accepts only a complete decimal number within low..high: for 1 to 3600, 30 passes, while 30s, 0
// and an empty text fail. main steps past the value only after a true result.
bool Number(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == 0 && out >= low && out <= high;
}

// Keeps the trailing slash, as SpoolDirOf does, so posting wall/post.cmd and flushing wall both
// name the spool folder wall/. A bare file name gives the working directory.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

// --flush takes the folder the outbox is in, or the outbox itself.
std::string SpoolDirOf(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // With the trailing slashes gone, /bbs/wall/outbox/ ends in outbox and yields /bbs/wall/, the
  // same result as /bbs/wall. Left in place, they would make the last part empty and the outbox
  // would not be recognised.
  const size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  // Only the name is compared, nothing is looked up on disk. A spool folder that is itself called
  // outbox therefore has to be given as outbox/outbox.
  if (last == "outbox") return slash == std::string::npos ? "./" : dir.substr(0, slash + 1);
  return dir + "/";
}

}  // namespace

int main(int argc, char** argv) {
  // A BBS hangs up its whole process group when the caller leaves: the post
  // is finished or kept all the same.
  IgnoreHangUp();

  delivery::DeliveryOptions options;
  bool quiet = false;
  std::string flushDir, file;
  bool flush = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long n = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--flush" && i + 1 < argc) {
      flush = true;
      flushDir = argv[++i];
    } else if (a == "--timeout" && i + 1 < argc && Number(argv[i + 1], 1, 3600, n)) {
      options.timeout = std::chrono::seconds(n);
      ++i;
    } else if (a == "--max-age" && i + 1 < argc && Number(argv[i + 1], 0, 3650, n)) {
      // --max-age 7 becomes 168 hours.
      options.maxAge = std::chrono::hours(24 * n);
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      // A known option whose value is absent or out of range also ends up here, since its own
      // branch did not match. A post file whose name starts with a dash needs a folder in front,
      // such as ./-post.
      std::fprintf(stderr, "chalkpost: bad option or value: %s\n%s", a.c_str(), kUsage);
      return delivery::kExitUsage;
    } else if (file.empty()) {
      file = a;
    } else {
      std::fprintf(stderr, "chalkpost: one command file at a time\n%s", kUsage);
      return delivery::kExitUsage;
    }
  }
  // True when both or neither were given: --flush with a file makes both sides true, and no
  // arguments at all make both false.
  if (flush == !file.empty()) {
    std::fprintf(stderr, "chalkpost: give either a command file or --flush DIR\n%s", kUsage);
    return delivery::kExitUsage;
  }
  // `quiet` is copied into the function, so this has to stay after the loop for --quiet to count
  // wherever it stands on the command line.
  options.log = [quiet](const std::string& line) {
    // Success is recognised by the wording of the message; if that wording changes, --quiet no
    // longer hides these lines.
    const bool good = line.find(": stored by ") != std::string::npos;
    if (quiet && good) return;
    std::fprintf(stderr, "chalkpost: %s\n", line.c_str());
    std::fflush(stderr);
  };

  // The result of PostFile is the exit status. The options, log included, must be complete before
  // either Spool is built.
  if (!flush) return delivery::Spool(Parent(file), options).PostFile(file);

  delivery::Spool spool(SpoolDirOf(flushDir), options);
  const delivery::FlushSummary s = spool.Flush();
  // Both special cases come before the counts, which matter only if this process did the flushing.
  // Another flush at work counts as success.
  if (s.unusable) return delivery::kExitCantCreate;
  if (s.busy) return delivery::kExitStored;
  // A flush that found nothing to do prints no summary, so frequent repeats do not fill the log.
  if (!quiet && (s.stored || s.rejected || s.waiting)) {
    std::fprintf(stderr, "chalkpost: flush of %s: %d stored, %d rejected, %d waiting\n", spool.OutboxDir().c_str(),
                 s.stored, s.rejected, s.waiting);
  }
  // Rejected posts do not change the status: 2 stored, 1 rejected and 0 waiting ends with
  // kExitStored, while a single waiting post gives kExitTryLater.
  return s.waiting ? delivery::kExitTryLater : delivery::kExitStored;
}

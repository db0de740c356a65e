/*
 * Takes a door's post file through its states, where the directory it lies in is the state: the
 * command file's own place, then outbox/, then gone once stored, or rejected/. PostFile brings in
 * one new file and Flush works through the backlog; both lock a file before touching its content
 * and pass the text to SendHeld, which parses it, sends it and settles where it ends up. A post
 * that cannot be read, sent or moved to rejected/ stays in outbox/ for a later Flush.
 */
#include "outbox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace delivery {
namespace {

constexpr std::string_view kPostSuffix = ".post";
constexpr std::string_view kReasonSuffix = ".reason";
// A temporary that old was left by a writer that died half way.
constexpr long long kStaleTemporarySeconds = 3600;

// The size test must come first: for a string shorter than the suffix the subtraction would wrap
// around.
bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string UtcStamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

long long NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The time has fixed-width, zero-padded parts, so comparing names as text compares times down to
// the microsecond. 2 January 2024, 03:04:05.000678 UTC gives "20240102T030405.000678Z-", then 16
// hex digits and ".post". The random digits keep posts made in the same microsecond apart.
std::string NewPostName(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  static std::random_device device;
  const unsigned long long tag = (static_cast<unsigned long long>(device()) << 32) | device();
  char name[96];
  std::snprintf(name, sizeof name, "%s.%06lldZ-%016llx", stamp, static_cast<long long>(micros), tag);
  return std::string(name) + std::string(kPostSuffix);
}

std::string AddressForLog(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

Spool::Spool(std::string dir, DeliveryOptions options) : dir_(std::move(dir)), options_(std::move(options)) {
  // An empty dir means the current directory. It has to be replaced before back(), which is
  // undefined on an empty string.
  if (dir_.empty()) dir_ = "./";
  if (dir_.back() != '/') dir_ += '/';
}

bool Spool::Prepare() {
  std::string error;
  if (MakePrivateDirectory(OutboxDir(), &error) && MakePrivateDirectory(RejectedDir(), &error)) return true;
  options_.log(error);
  return false;
}

int Spool::PostFile(const std::string& commandFile) {
  if (!Prepare()) return kExitCantCreate;
  // Locked under the old name and kept open across the rename, so a Flush that comes upon the file
  // in the outbox finds it held.
  LockedFile file(commandFile, FileLock::Wait::kNo);
  if (!file.Held()) {
    if (file.Busy()) {
      options_.log(commandFile + " is being sent by another chalkpost");
      return kExitTryLater;
    }
    options_.log("cannot open " + commandFile + ": no such file, or not a plain file");
    return kExitNoInput;
  }
  // Taken at once: from here on nothing the BBS does to the command file's
  // name can lose this post or send it twice.
  const std::string name = NewPostName(std::chrono::system_clock::now());
  const std::string spooled = OutboxDir() + name;
  std::string error;
  if (!RenameFile(commandFile, spooled, &error)) {
    options_.log(error);
    // If the command file is still there, the move itself failed; if it is gone, someone else took
    // it and there is no input left.
    return FileExists(commandFile) ? kExitCantCreate : kExitNoInput;
  }
  if (!file.IsAt(spooled)) {
    // The name was given to a newer file between the open and the rename:
    // that newer post is the one now in the outbox.
    file = LockedFile(spooled, FileLock::Wait::kNo);
    if (!file.Held() || !file.IsAt(spooled)) {
      options_.log("the command file changed while it was taken; it waits in " + spooled);
      return kExitTryLater;
    }
  }
  // A rename keeps the mode the door gave the file, so it is narrowed here, before the post can
  // stay in outbox/ or move on to rejected/.
  file.SetMode(0600);
  const auto content = file.Read();
  if (!content) {
    options_.log("cannot read " + spooled + "; it waits in the outbox");
    return kExitTryLater;
  }
  switch (SendHeld(name, *content)) {
    case Result::kStored: return kExitStored;
    case Result::kRejected: return kExitRefused;
    case Result::kWaiting: break;
  }
  return kExitTryLater;
}

// The caller must hold the lock on the file `name` in outbox/ and pass its content. kRejected is
// returned only once the file has really moved; when Reject fails the post is still in outbox/,
// hence kWaiting.
Spool::Result Spool::SendHeld(const std::string& name, const std::string& content) {
  const std::string path = OutboxDir() + name;
  std::string error;
  const auto request = ParsePostFile(content, &error);
  if (!request) {
    options_.log(name + ": not a post a door wrote (" + error + "); moved to rejected/");
    return Reject(name, "none", "not a post a door wrote: " + error) ? Result::kRejected : Result::kWaiting;
  }
  const SendResult sent = options_.send(*request, options_.timeout);
  const std::string status = sent.status ? std::to_string(sent.status) : "none";
  const std::string where = AddressForLog(request->url);
  switch (sent.outcome) {
    case Outcome::kStored:
      // A failed removal is logged but does not change the result, because the service has the
      // post.
      if (!RemoveFile(path)) options_.log(name + ": stored, but cannot be removed from the outbox");
      options_.log(name + ": stored by " + where + " (status " + status + ")");
      return Result::kStored;
    case Outcome::kRefused:
      options_.log(name + ": refused by " + where + " (status " + status + ": " + sent.reason +
                   "); moved to rejected/");
      return Reject(name, status, sent.reason) ? Result::kRejected : Result::kWaiting;
    case Outcome::kRetry:
      break;
  }
  options_.log(name + ": not delivered to " + where + " now (" +
               (sent.status ? "status " + status + ": " : std::string()) + sent.reason + "); it waits in the outbox");
  return Result::kWaiting;
}

// Writes the reason first and moves the post second, so a post that appears in rejected/ already
// has its reason beside it. If either step fails the reason file is removed again and the post
// remains in outbox/.
bool Spool::Reject(const std::string& name, const std::string& status, const std::string& reason) {
  const std::string reasonPath = RejectedDir() + name + std::string(kReasonSuffix);
  const std::string text = "status: " + status + "\nreason: " + ReasonText(reason) +
                           "\nrejected at: " + UtcStamp(std::chrono::system_clock::now()) + "\n";
  std::string error;
  if (!ReplaceFileAtomically(reasonPath, text, 0600, &error) ||
      !RenameFile(OutboxDir() + name, RejectedDir() + name, &error)) {
    options_.log(name + ": " + error);
    RemoveFile(reasonPath);
    return false;
  }
  return true;
}

void Spool::RemoveStaleTemporaries() {
  const long long now = NowSeconds();
  for (const std::string& dir : {OutboxDir(), RejectedDir()}) {
    for (const DirectoryFile& f : ListDirectoryFiles(dir)) {
      // ReplaceFileAtomically's temporaries: ".<name>.XXXXXX" (and
      // "<name>.XXXXXX", as earlier versions named them).
      const size_t dot = f.name.rfind('.');
      // Seven is the last dot plus six characters. A finished "a.post.reason" passes this test
      // too, as ".reason" is also seven long; it is kept because its stem, "a.post", fails the
      // next one.
      if (dot == std::string::npos || f.name.size() - dot != 7) continue;
      const std::string_view stem = std::string_view(f.name).substr(0, dot);
      if (!EndsWith(stem, kReasonSuffix)) continue;
      // The flush lock does not hold off PostFile, so a young temporary may belong to a Reject
      // still at work.
      if (now - f.modifiedAt > kStaleTemporarySeconds) RemoveFile(dir + f.name);
    }
  }
}

FlushSummary Spool::Flush() {
  FlushSummary summary;
  if (!Prepare()) {
    summary.unusable = true;
    return summary;
  }
  // Held until Flush returns. The name does not end in ".post", so the lock file is never taken
  // for a post.
  FileLock flushing(OutboxDir() + ".flush.lock", FileLock::Wait::kNo);
  if (!flushing.Held()) {
    summary.busy = true;
    return summary;
  }
  RemoveStaleTemporaries();
  std::vector<DirectoryFile> waiting;
  for (DirectoryFile& f : ListDirectoryFiles(OutboxDir())) {
    if (EndsWith(f.name, kPostSuffix)) waiting.push_back(std::move(f));
  }
  // Ordered by modification time, which a rename leaves alone, so a post's place depends on when
  // it was written; the name only settles ties.
  std::sort(waiting.begin(), waiting.end(), [](const DirectoryFile& a, const DirectoryFile& b) {
    return a.modifiedAt != b.modifiedAt ? a.modifiedAt < b.modifiedAt : a.name < b.name;
  });
  // Read once, so that slow sends do not push later posts over the age limit during this flush.
  const long long now = NowSeconds();
  const long long maxAge = std::chrono::duration_cast<std::chrono::seconds>(options_.maxAge).count();
  bool serviceAway = false;
  for (const DirectoryFile& f : waiting) {
    const std::string path = OutboxDir() + f.name;
    // A post another chalkpost is sending right now, or one already gone.
    LockedFile file(path, FileLock::Wait::kNo);
    // The listing may be out of date by now. Posts skipped here appear in no count of the summary.
    if (!file.Held() || !file.IsAt(path)) continue;
    // Tested before the age, so once the service is away the remaining posts are neither sent nor
    // expired, only counted.
    if (serviceAway) {
      ++summary.waiting;
      continue;
    }
    // With the default of 168 hours the limit is 604800 seconds; a post of exactly that age is
    // still sent.
    if (now - file.ModifiedAt() > maxAge) {
      options_.log(f.name + ": not delivered within " + std::to_string(maxAge / 3600) +
                   " hours; moved to rejected/");
      if (Reject(f.name, "expired", "not delivered within " + std::to_string(maxAge / 3600) + " hours"))
        ++summary.rejected;
      else
        ++summary.waiting;
      continue;
    }
    const auto content = file.Read();
    const Result result = content ? SendHeld(f.name, *content) : Result::kWaiting;
    if (result == Result::kStored) ++summary.stored;
    if (result == Result::kRejected) ++summary.rejected;
    if (result == Result::kWaiting) {
      ++summary.waiting;
      // The service cannot take posts now; the rest waits for the next flush
      // rather than each spending the whole time-out.
      serviceAway = true;
    }
  }
  return summary;
}

}  // namespace delivery

/*
 * Scans one directory for leftover downloads and deletes those past an age limit. A file goes only
 * if its name, its type and its age all pass; one that fails a check or cannot be examined is
 * skipped, and a directory that cannot be opened gives 0.
 */
#include "stale_downloads.h"

#include <filesystem>
#include <system_error>

namespace cgi {

bool IsDownloadName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  for (char c : name.substr(prefix.size())) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

int RemoveStaleDownloads(const std::string& dir, const std::string& prefix, std::chrono::seconds maxAge) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  if (ec) return 0;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (!IsDownloadName(entry.path().filename().native(), prefix)) continue;
    // Links are not followed: only a file of our own making goes.
    if (!fs::is_regular_file(entry.symlink_status(ec)) || ec) continue;
    auto changed = fs::last_write_time(entry.path(), ec);
    // With a limit of 600 s a file exactly 600 s old stays; one dated in the future has a negative
    // age and stays too.
    if (ec || now - changed <= maxAge) continue;
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace cgi

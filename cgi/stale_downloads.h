// List downloads left behind by a request that was killed outright (SIGKILL
// gives the program no chance to remove its own): removed by a later
// request once they are old enough that no request still running can own
// them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cgi {

// A request lives well under this: curl has 30 s, the body 10 s.
inline constexpr std::chrono::minutes kStaleDownloadAge{10};

// True for the name of a download made from `prefix`: the prefix and six
// letters or digits, as TempFile makes them.
bool IsDownloadName(std::string_view name, std::string_view prefix);

// Removes the regular files named `prefix` + six letters or digits in `dir`
// that were last changed more than maxAge ago; gives how many went.
int RemoveStaleDownloads(const std::string& dir, const std::string& prefix,
                         std::chrono::seconds maxAge = kStaleDownloadAge);

}  // namespace cgi

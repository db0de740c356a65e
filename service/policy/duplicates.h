// The same one-liner sent again: a poster whose reply was lost (a cut
// connection, a time-out) cannot tell whether its post was stored, so it
// sends it again. The same text from the same alias and BBS within a short
// window is taken to be that resend: it is stored once, and the resend gets
// the first entry's id back, so that both sends end the same way.
#pragma once

namespace service::policy {

// Long enough to cover a poster's retries after an outage of a few minutes,
// short enough that a caller may say the same thing again later.
inline constexpr int kDuplicateWindowSeconds = 10 * 60;

}  // namespace service::policy

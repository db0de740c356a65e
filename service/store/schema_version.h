// The layout version of the wall's database, the same number for both
// back-ends. 1 is the first layout (entries only, no version recorded);
// 2 adds hidden entries, bans, the moderation log and the indexes the rate
// limits and duplicate checks read. A database with a higher number was made
// by a newer chalkwalld and is refused rather than guessed at.
#pragma once

namespace service {

inline constexpr int kSchemaVersion = 2;

}  // namespace service

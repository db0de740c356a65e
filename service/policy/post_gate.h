// Everything a post must pass before it is stored, in order: the login's
// BBS name, the text, a resend of a post already stored (answered with that
// post's id before any limit can refuse it), bans, then the rate limits. The
// rules themselves are in post_rules.h; this only asks the store what they
// need to know.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "post_rules.h"
#include "store/wall_store.h"

namespace service::policy {

struct PostSettings {
  std::shared_ptr<const BlockedWords> blocked = std::make_shared<BlockedWords>();
  RateLimit perAlias;  // count 0: no limit
  RateLimit perUser;
};

// A resend of a stored post: its id.
struct AlreadyStored {
  long long id = 0;
};
// May be stored (with the duplicate window, so a resend racing the first
// send is still caught in the add's own transaction).
struct MayStore {};
// The store could not answer.
struct StoreFailed {
  StoreStatus status;
};

using Admission = std::variant<MayStore, AlreadyStored, Refusal, StoreFailed>;

// `boundBbs`: the login's BBS name from the users file, if it names one; the
// entry's BBS name is then set to it, as the file spells it.
Admission AdmitPost(const WallStore& store, const PostSettings& settings, const std::string& boundBbs,
                    NewOneLiner& entry);

}  // namespace service::policy

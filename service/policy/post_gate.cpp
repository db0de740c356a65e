/*
 * Decides whether a post may be stored, without storing it. Checks on the entry itself come before
 * those that query the store, and the first one that objects gives the result; a failing query
 * ends in StoreFailed instead of letting the post through.
 */
#include "post_gate.h"

#include "duplicates.h"

namespace service::policy {

Admission AdmitPost(const WallStore& store, const PostSettings& settings, const std::string& boundBbs,
                    NewOneLiner& entry) {
  if (auto refusal = CheckBbsName(boundBbs, entry.bbsName)) return *refusal;
  // Must come before the queries below, which look up duplicates and bans under this name.
  if (!boundBbs.empty()) entry.bbsName = boundBbs;
  if (auto refusal = CheckText(entry.text, *settings.blocked)) return *refusal;

  long long first = 0;
  if (StoreStatus st = store.FindDuplicate(entry.text, entry.alias, entry.bbsName, kDuplicateWindowSeconds, first);
      !st.ok())
    return StoreFailed{st};
  // Zero means no duplicate. Answering before the ban and rate checks lets a resend get its id
  // even if the first send used up the limit.
  if (first != 0) return AlreadyStored{first};

  std::optional<Ban> ban;
  if (StoreStatus st = store.FindBan(entry.alias, entry.bbsName, ban); !st.ok()) return StoreFailed{st};
  if (ban) return *CheckBan(BanFound{ban->id, ban->reason});

  const std::pair<PosterKind, const RateLimit*> limits[] = {{PosterKind::kAlias, &settings.perAlias},
                                                           {PosterKind::kUser, &settings.perUser}};
  for (auto [kind, limit] : limits) {
    // A count of zero or less means no limit, and saves the query.
    if (limit->count <= 0) continue;
    long long recent = 0;
    const std::string& who = kind == PosterKind::kAlias ? entry.alias : entry.postedBy;
    if (StoreStatus st = store.CountRecentAdds(kind, who, limit->seconds, recent); !st.ok()) return StoreFailed{st};
    if (auto refusal = CheckRate(recent, *limit, kind == PosterKind::kAlias ? "alias" : "login")) return *refusal;
  }
  return MayStore{};
}

}  // namespace service::policy

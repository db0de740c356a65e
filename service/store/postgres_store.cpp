#include "postgres_store.h"

namespace service {
namespace {
StoreStatus NotYet() { return StoreStatus::Make(StoreCode::kUnavailable, "database unavailable", "not built yet"); }
}  // namespace

class PostgresStore::Connection {};
struct PostgresStore::Lease {};

PostgresStore::PostgresStore(std::string uri) : uri_(std::move(uri)) {}
PostgresStore::~PostgresStore() = default;
StoreStatus PostgresStore::Init() { return NotYet(); }
StoreStatus PostgresStore::Add(const NewOneLiner&, int, AddResult&) const { return NotYet(); }
StoreStatus PostgresStore::Latest(int, std::vector<StoredOneLiner>&) const { return NotYet(); }
StoreStatus PostgresStore::After(long long, int, std::vector<StoredOneLiner>&) const { return NotYet(); }
StoreStatus PostgresStore::Get(long long, StoredOneLiner&) const { return NotYet(); }
StoreStatus PostgresStore::Marker(WallMarker&) const { return NotYet(); }
bool PostgresStore::Healthy() const { return false; }
StoreStatus PostgresStore::Hide(long long, const std::string&, const std::string&) const { return NotYet(); }
StoreStatus PostgresStore::Restore(long long, const std::string&, const std::string&) const { return NotYet(); }
StoreStatus PostgresStore::AddBan(const std::optional<std::string>&, const std::optional<std::string>&,
                                  const std::string&, const std::string&, long long&) const {
  return NotYet();
}
StoreStatus PostgresStore::RemoveBan(long long, const std::string&, const std::string&) const { return NotYet(); }
StoreStatus PostgresStore::ListBans(std::vector<Ban>&) const { return NotYet(); }
StoreStatus PostgresStore::FindBan(const std::string&, const std::string&, std::optional<Ban>&) const {
  return NotYet();
}
StoreStatus PostgresStore::AppendLog(const std::string&, long long, const std::string&, const std::string&) const {
  return NotYet();
}
StoreStatus PostgresStore::ReadLog(int, std::vector<ModerationEntry>&) const { return NotYet(); }
StoreStatus PostgresStore::FindDuplicate(const std::string&, const std::string&, const std::string&, int,
                                         long long&) const {
  return NotYet();
}
StoreStatus PostgresStore::CountRecentAdds(PosterKind, const std::string&, int, long long&) const {
  return NotYet();
}
StoreStatus PostgresStore::WaitForNew(long long, std::chrono::milliseconds, long long&) const { return NotYet(); }
StoreStatus PostgresStore::Acquire(std::unique_ptr<Connection>&) const { return NotYet(); }
void PostgresStore::Release(std::unique_ptr<Connection>) const {}
StoreStatus PostgresStore::SetHidden(long long, bool, const std::string&, const std::string&) const { return NotYet(); }

}  // namespace service

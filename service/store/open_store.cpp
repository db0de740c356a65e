#include "postgres_store.h"
#include "sqlite_store.h"
#include "wall_store.h"

namespace service {

bool IsPostgresUri(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::string MaskUri(const std::string& uri) {
  // scheme://user:password@host...: the password runs from the first ':'
  // after the scheme to the last '@' before the path.
  auto start = uri.find("://");
  if (start == std::string::npos) return uri;
  start += 3;
  auto pathAt = uri.find_first_of("/?", start);
  auto at = uri.rfind('@', pathAt == std::string::npos ? std::string::npos : pathAt);
  std::string masked = uri;
  if (at != std::string::npos && at >= start) {
    auto colon = uri.find(':', start);
    if (colon != std::string::npos && colon < at) masked = uri.substr(0, colon + 1) + "***" + uri.substr(at);
  }
  // A password may also come as a query parameter.
  auto query = masked.find("password=");
  if (query != std::string::npos && query > 0 && (masked[query - 1] == '?' || masked[query - 1] == '&')) {
    auto end = masked.find('&', query);
    masked = masked.substr(0, query + 9) + "***" + (end == std::string::npos ? "" : masked.substr(end));
  }
  return masked;
}

std::unique_ptr<WallStore> OpenStore(const std::string& where) {
  if (IsPostgresUri(where)) return std::make_unique<PostgresStore>(where);
  return std::make_unique<SqliteStore>(where);
}

}  // namespace service

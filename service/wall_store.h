// The wall's one-liners in an SQLite database file. Every call opens its own
// connection, so request threads share nothing; SQLite's locking with a busy
// timeout lets concurrent writers wait their turn, and each addition is one
// transaction: it is stored whole or not at all.
#pragma once

#include <string>
#include <vector>

namespace service {

struct StoredOneLiner {
  long long id = 0;
  std::string text;
  std::string alias;
  std::string bbsName;
  std::string postedAt;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
};

class WallStore {
 public:
  explicit WallStore(std::string path) : path_(std::move(path)) {}

  // Creates the table if needed and switches the file to write-ahead
  // logging. Call once before serving.
  bool Init(std::string* error) const;

  // The stored id, or 0 with error set when nothing was stored.
  long long Add(const StoredOneLiner& entry, const std::string& postedBy, std::string* error) const;

  // The oldest entry of exactly this text, alias and BBS name stored within
  // the last `withinSeconds` seconds, hidden or not: its id in `id`, or 0 when
  // there is none. False, with error set, when the store could not be read.
  bool FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,
                     int withinSeconds, long long& id, std::string* error) const;

  // The newest `limit` entries, oldest first.
  bool Latest(int limit, std::vector<StoredOneLiner>& out, std::string* error) const;

 private:
  std::string path_;
};

}  // namespace service

// A keyed hash (HMAC-SHA-256) under a key drawn at random when the object is
// made: what it gives can be compared and kept as a map key, but says nothing
// about what went in to anyone without the key, which never leaves memory.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace service::auth {

class KeyedHash {
 public:
  KeyedHash();
  // The digest of the parts, each taken with its length, so ("ab", "c") and
  // ("a", "bc") differ.
  std::string Digest(std::string_view first, std::string_view second) const;

 private:
  std::array<unsigned char, 32> key_{};
};

}  // namespace service::auth

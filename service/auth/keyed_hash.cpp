#include "keyed_hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstdio>

namespace service::auth {

KeyedHash::KeyedHash() {
  // Without a random key the digests could be computed by anyone; there is
  // no safe way on.
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
    std::fputs("chalkwalld: no random numbers for the credential cache's key\n", stderr);
    std::abort();
  }
}

std::string KeyedHash::Digest(std::string_view first, std::string_view second) const {
  std::string message = std::to_string(first.size()) + ":";
  message += first;
  message += second;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &size);
  // The message held the password: leave nothing of it behind.
  OPENSSL_cleanse(message.data(), message.size());
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace service::auth

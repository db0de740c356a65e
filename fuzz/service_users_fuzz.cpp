// The wall service's users file.
#include "fuzz_input.h"
#include "auth/users_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  service::auth::UsersFile users;
  std::string error;
  users.Parse(FuzzText(data, size), &error);
  return 0;
}

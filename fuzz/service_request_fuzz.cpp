// What the wall service takes from a request: the add form and the basic
// credentials.
#include "fuzz_input.h"
#include "auth/authenticator.h"
#include "wall_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  service::AddFields fields = service::ParseAddForm(text);
  for (const auto* field : {&fields.text, &fields.alias, &fields.bbsName}) {
    if (*field) FUZZ_CHECK((*field)->size() <= size);
  }
  std::string user, password;
  if (service::auth::ParseBasicAuth(text, user, password)) FUZZ_CHECK(user.size() + password.size() <= size);
  return 0;
}

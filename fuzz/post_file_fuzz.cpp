// A door's command file as chalkpost reads it: taken apart as data, never
// run. Whatever it holds, a request that comes out goes to a web address.
#include "fuzz_input.h"
#include "post_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  std::string error;
  if (auto request = delivery::ParsePostFile(text, &error)) {
    FUZZ_CHECK(request->url.rfind("http://", 0) == 0 || request->url.rfind("https://", 0) == 0);
  }
  delivery::SplitShellWords(text.substr(0, text.find('\n')), &error);
  return 0;
}

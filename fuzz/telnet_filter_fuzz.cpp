// The telnet receive filter, with the input split into receives at places
// the input chooses, so that commands cut between two receives are tried.
#include <vector>

#include "fuzz_input.h"
#include "telnet_filter.h"

namespace {
void CountReply(void* context, const uint8_t* bytes) {
  FUZZ_CHECK(bytes[0] == TelnetFilter::kIac);
  ++*static_cast<size_t*>(context);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is the size of every receive (1 to 256).
  size_t chunk = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  TelnetFilter filter;
  std::vector<uint8_t> out(chunk);
  size_t replies = 0, total = 0;
  for (size_t at = 0; at < size; at += chunk) {
    size_t n = std::min(chunk, size - at);
    size_t got = filter.Run(data + at, n, out.data(), CountReply, &replies);
    FUZZ_CHECK(got <= n);
    total += got;
  }
  FUZZ_CHECK(total <= size);
  FUZZ_CHECK(replies <= size);
  return 0;
}

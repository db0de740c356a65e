// In-process cost of the list normalisation (NormaliseStream), beside the
// floor of the same block reads and writes without looking at the bytes.
// No disk: the source is a list in memory and the sink counts the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "list_normalise.h"

namespace {

// A list reply of LF-ended lines, one in fifty longer than 255 characters.
const std::string& ListText() {
  static const std::string text = [] {
    std::string entry =
        " <oneliner>\n  <id>1</id>\n  <text>|07the quick |14brown|07 fox jumps over the |12lazy|07 dog</text>\n"
        "  <alias>Bencher</alias>\n  <bbsname>Bench BBS</bbsname>\n  <when>now</when>\n </oneliner>\n";
    std::string t = "<?xml version=\"1.0\"?>\n<onelinerz>\n";
    for (int i = 0; t.size() < (32u << 20); ++i) {
      t += entry;
      if (i % 50 == 0) t += std::string(600, 'x') + "\n";
    }
    return t;
  }();
  return text;
}

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& text) : text_(text) {}
  long Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

// Gathers into a 64000-byte block as the door's file sink does, then drops it.
class CountingSink : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    while (size > 0) {
      std::size_t take = std::min(size, sizeof block_ - used_);
      std::memcpy(block_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ == sizeof block_) {
        benchmark::DoNotOptimize(block_);
        total_ += used_;
        used_ = 0;
      }
    }
    return true;
  }
  std::size_t total() const { return total_ + used_; }

 private:
  char block_[64000];
  std::size_t used_ = 0;
  std::size_t total_ = 0;
};

void BM_NormaliseStream(benchmark::State& state) {
  const std::string& text = ListText();
  for (auto _ : state) {
    MemorySource source(text);
    CountingSink sink;
    if (NormaliseStream(source, sink)) state.SkipWithError("normalisation failed");
    benchmark::DoNotOptimize(sink.total());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NormaliseStream)->Unit(benchmark::kMillisecond);

// The floor: the same block reads into the same sink, no line handling.
void BM_BlockCopyFloor(benchmark::State& state) {
  const std::string& text = ListText();
  std::vector<char> buffer(RawLineReader::kBlockSize);
  for (auto _ : state) {
    MemorySource source(text);
    CountingSink sink;
    for (long n; (n = source.Read(buffer.data(), buffer.size())) > 0;) sink.Write(buffer.data(), static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(sink.total());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BlockCopyFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

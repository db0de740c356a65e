#include "list_normalise.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = 2048) : data_(std::move(data)), chunk_(chunk) {}
  long Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, chunk_, data_.size() - at_});
    data_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

class StringSink : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    text.append(data, size);
    return true;
  }
  std::string text;
};

std::string Normalise(const std::string& in, std::size_t chunk = 2048) {
  StringSource source(in, chunk);
  StringSink sink;
  EXPECT_EQ(NormaliseStream(source, sink), std::nullopt);
  return sink.text;
}

TEST(NormaliseStream, RewritesLineEndsAndKeepsLinesWhole) {
  const std::string l255(255, 'a'), l300(300, 'b'), huge(RawLineReader::kLineMax + 10, 'c');
  const std::string kept(RawLineReader::kLineMax, 'c');
  const std::string half(RawLineReader::kLineMax / 2, 'c');
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"LF lines get CR LF", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR LF stays", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"a stray CR goes", "o\rne\r\r\ntwo\n", "one\r\ntwo\r\n"},
      {"a last line without its line end is dropped", "one\ntwo", "one\r\n"},
      {"an empty file stays empty", "", ""},
      {"only a CR", "\r", ""},
      {"empty lines stay", "\n\n", "\r\n\r\n"},
      // A long line stays one line, or every entry after it would shift.
      {"255 characters and LF stay one line", l255 + "\n", l255 + "\r\n"},
      {"255 characters, CR LF likewise", l255 + "\r\n", l255 + "\r\n"},
      {"300 characters stay whole", l300 + "\nnext\n", l300 + "\r\nnext\r\n"},
      {"beyond the line limit: cut, the rest of the line dropped", huge + "\r\nnext\n", kept + "\r\nnext\r\n"},
      {"CRs inside a cut line do not count towards the limit", half + "\r" + half + "\r" + half + "\nnext\n",
       kept + "\r\nnext\r\n"},
      {"a long unended last line is no line either", l300, ""},
      {"high bytes and pipes pass", "|12\xb0\xfe\n", "|12\xb0\xfe\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalise(c.in), c.out) << c.name;
    EXPECT_EQ(Normalise(c.in, 1), c.out) << c.name << " (one byte a read)";
    EXPECT_EQ(Normalise(c.in, 7), c.out) << c.name << " (seven bytes a read)";
  }
}

TEST(NormaliseStream, IsIdempotentForWellFormedFiles) {
  std::string in = "pre\namble\n";
  for (int i = 0; i < 300; ++i) in += std::string(static_cast<std::size_t>(i % 255), 'x') + "\r\n";
  std::string once = Normalise(in);
  EXPECT_EQ(Normalise(once), once);
}

TEST(IsNormalised, TellsWhetherARewriteWouldChangeAnything) {
  const std::string atLimit(RawLineReader::kLineMax, 'x');
  struct Case {
    const char* name;
    std::string text;
    bool normal;
  } cases[] = {
      {"empty", "", true},
      {"CR LF lines", "a\r\n\r\nb\r\n", true},
      {"a line at the limit", atLimit + "\r\n", true},
      {"a line beyond the limit", atLimit + "x\r\n", false},
      {"an LF alone", "a\r\nb\n", false},
      {"a stray CR", "a\rb\r\n", false},
      {"CR CR LF", "a\r\r\n", false},
      {"an unended last line", "a\r\nb", false},
      {"a CR at the very end", "a\r\n\r", false},
      {"an LF first", "\na\r\n", false},
      {"an LF after a line end", "a\r\n\n", false},
      {"a CR before a normal line end", "ab\rc\r\n", false},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{2048}, std::size_t{3}, std::size_t{1}}) {
      StringSource source(c.text, chunk);
      EXPECT_EQ(IsNormalised(source), c.normal) << c.name << ", " << chunk << " bytes a read";
    }
    // Whatever it says must agree with what the rewrite does.
    EXPECT_EQ(Normalise(c.text) == c.text, c.normal) << c.name;
  }
}

// Texts of line ends in every place, read in pieces that cut them anywhere:
// the check agrees with what the rewrite would do.
TEST(IsNormalised, AgreesWithTheRewriteWhereverTheLineEndsFall) {
  std::mt19937 random(2026);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 12);
    for (int l = 0; l < lines; ++l) {
      text += std::string(random() % 40, 'x');
      text += "\r\n";
    }
    // Most texts are normal; some get one byte changed into a stray CR or LF.
    if (!text.empty() && random() % 2) text[random() % text.size()] = random() % 2 ? '\r' : '\n';
    const bool normal = Normalise(text) == text;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{17}, std::size_t{65536}}) {
      StringSource source(text, chunk);
      ASSERT_EQ(IsNormalised(source), normal) << round << ", " << chunk << " bytes a read";
    }
  }
}

TEST(IsNormalised, FindsWhereTheLastEntriesStartAsTheListReaderDoes) {
  auto list = [](int entries, const char* tail) {
    std::ostringstream t;
    t << "<?xml?>\r\n<onelinerz>\r\n";
    for (int i = 0; i < entries; ++i)
      t << "  <oneliner>\r\n  <id>" << i << "</id>\r\n  <text>t" << i
        << "</text>\r\n  <alias>a</alias>\r\n  <bbsname>b</bbsname>\r\n  <timestamp/>\r\n  </oneliner>\r\n";
    t << tail;
    return t.str();
  };
  for (int entries : {0, 1, 4, 5, 9}) {
    for (const char* tail : {"", "</onelinerz>\r\n"}) {
      for (std::size_t keep : {std::size_t{1}, std::size_t{4}, std::size_t{20}}) {
        const std::string text = list(entries, tail);
        std::istringstream in(text);
        wall::ListReader reader(in, {wall::kListLineMax});
        reader.SkipToLastEntries(keep);
        const auto expected = static_cast<std::uint64_t>(in.tellg());
        for (std::size_t chunk : {std::size_t{2048}, std::size_t{3}, std::size_t{1}}) {
          StringSource source(text, chunk);
          wall::EntryStartFinder finder(keep);
          ASSERT_TRUE(IsNormalised(source, &finder));
          EXPECT_EQ(finder.Start(text.size()), expected)
              << entries << " entries, tail \"" << tail << "\", keep " << keep << ", " << chunk << " bytes a read";
        }
      }
    }
  }
}

// A file not yet rewritten: the scan finds where the last entries start
// in it, and those bytes, normalised, are the same as the rewritten file's
// from where its last entries start. Line ends of either kind, stray CRs,
// lines beyond the limit and an unended last line, read in any pieces.
TEST(ScanLineEnds, FindsTheLastEntriesOfAFileNotYetRewritten) {
  std::mt19937 random(1215);
  const std::string longLine(RawLineReader::kLineMax + 3, 'L');
  for (int round = 0; round < 300; ++round) {
    std::string raw;
    const int lines = static_cast<int>(random() % 40);
    for (int l = 0; l < lines; ++l) {
      switch (random() % 8) {
        case 0: raw += "x\ry"; break;                  // a stray CR
        case 1: if (random() % 4 == 0) raw += longLine; break;
        default: raw += "line" + std::to_string(l);
      }
      raw += random() % 2 ? "\n" : "\r\n";
    }
    if (random() % 3 == 0) raw += "unended";
    if (random() % 5 == 0 && !raw.empty()) raw.back() = '\r';
    const std::string normal = Normalise(raw);
    for (std::size_t keep : {std::size_t{1}, std::size_t{3}}) {
      wall::EntryStartFinder rewritten(keep);
      StringSource rewrittenSource(normal);
      ASSERT_TRUE(IsNormalised(rewrittenSource, &rewritten));
      const std::string want = normal.substr(rewritten.Start(normal.size()));
      for (std::size_t chunk : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{65536}}) {
        wall::EntryStartFinder entries(keep);
        StringSource source(raw, chunk);
        const LineEndScan scan = ScanLineEnds(source, &entries);
        ASSERT_TRUE(scan.read);
        ASSERT_EQ(scan.normal, normal == raw) << round;
        ASSERT_EQ(NormalisedText(raw.substr(entries.Start(scan.linesEnd))), want)
            << round << ", keep " << keep << ", " << chunk << " bytes a read";
      }
    }
  }
}

// A source of endless list lines that are never stored anywhere.
class GeneratedSource : public ByteSource {
 public:
  explicit GeneratedSource(std::size_t total) : left_(total) {}
  long Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, left_);
    for (std::size_t i = 0; i < n; ++i, ++offset_) buffer[i] = offset_ % 97 == 96 ? '\n' : static_cast<char>('a' + offset_ % 26);
    left_ -= n;
    return static_cast<long>(n);
  }
  std::size_t offset_ = 0;

 private:
  std::size_t left_;
};

class CountingSink : public ByteSink {
 public:
  bool Write(const char*, std::size_t size) override {
    bytes += size;
    return true;
  }
  std::size_t bytes = 0;
};

long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(NormaliseStream, MemoryDoesNotGrowWithTheFile) {
  // 256 MB pass through; the reader holds one 64 KiB block and one line
  // of at most 64 KiB, so the peak resident size must not move by
  // anything near the data's size.
  constexpr std::size_t kTotal = std::size_t{256} << 20;
  const long before = PeakResidentKb();
  GeneratedSource source(kTotal);
  CountingSink sink;
  EXPECT_EQ(NormaliseStream(source, sink), std::nullopt);
  const long grown = PeakResidentKb() - before;
  EXPECT_EQ(sink.bytes, kTotal / 97 * 98);  // each LF became CR LF; the unended tail went
  EXPECT_LT(grown, 16 * 1024) << "peak resident size grew by " << grown << " KB";
}

TEST(NormaliseStream, ReportsAFailingSourceOrSink) {
  class Broken : public ByteSource {
    long Read(char*, std::size_t) override { return -1; }
  } broken;
  CountingSink counting;
  EXPECT_EQ(NormaliseStream(broken, counting), "read failed");

  class Full : public ByteSink {
    bool Write(const char*, std::size_t) override { return false; }
  } full;
  StringSource source("a\n");
  EXPECT_EQ(NormaliseStream(source, full), "write failed");
}

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/chalk-normalise-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/chalk.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t EntriesInDir() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  std::string dir_, path_;
};

TEST_F(ListFileTest, ReplacesTheFileWholeAndLeavesNothingBehind) {
  Put("a\nb\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt);
  EXPECT_EQ(Get(), "a\r\nb\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // renamed into place, not rewritten in place
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

TEST_F(ListFileTest, AFileAlreadyNormalIsNotRewritten) {
  Put("a\r\nb\r\n");
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt);
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Get(), "a\r\nb\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(ListFileTest, AFileAlreadyNormalOrRewrittenHasItsTailNoted) {
  // Two preamble lines, then seven a entry: three entries.
  std::string text = "p\r\nq\r\n";
  for (int i = 0; i < 21; ++i) text += "line" + std::to_string(i) + "\r\n";
  Put(text);
  ListTail tail;
  tail.keep = 2;
  EXPECT_EQ(NormaliseListFileAt(path_, &tail), std::nullopt);
  ASSERT_TRUE(tail.known);
  EXPECT_EQ(tail.keep, 2u);
  EXPECT_EQ(tail.size, text.size());
  EXPECT_EQ(tail.written, fs::last_write_time(path_));
  EXPECT_EQ(text.substr(tail.offset, 7), "line7\r\n");  // the second entry's first line

  // The same lines ended LF, a CR astray: rewritten, and its tail noted
  // in the rewritten file.
  std::string lf = text;
  lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
  Put(lf.insert(3, "\r"));
  tail = ListTail{};
  tail.keep = 2;
  EXPECT_EQ(NormaliseListFileAt(path_, &tail), std::nullopt);
  EXPECT_EQ(Get(), text);
  ASSERT_TRUE(tail.known);
  EXPECT_EQ(tail.size, text.size());
  EXPECT_EQ(tail.written, fs::last_write_time(path_));
  EXPECT_EQ(text.substr(tail.offset, 7), "line7\r\n");
}

// The door's start-up check changes nothing: a file that needs its rewrite
// keeps its bytes and its inode, and its tail is noted in the file as it
// stands, to be read through NormalisedText.
TEST_F(ListFileTest, TheCheckLeavesTheFileAndNotesItsTailAsItStands) {
  std::string text = "p\nq\n";
  for (int i = 0; i < 21; ++i) text += "line" + std::to_string(i) + "\n";
  for (const auto& [name, body, due] : {std::tuple<const char*, std::string, bool>{"LF", text, true},
                                        {"CR LF", Normalise(text), false}}) {
    Put(body);
    struct stat before {};
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    ListTail tail;
    tail.keep = 2;
    EXPECT_EQ(CheckListFileAt(path_, tail), std::nullopt) << name;
    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(Get(), body) << name;
    ASSERT_TRUE(tail.known) << name;
    EXPECT_EQ(tail.rewriteDue, due) << name;
    EXPECT_EQ(tail.raw, due) << name;
    EXPECT_EQ(tail.size, body.size()) << name;
    const std::string shown = body.substr(tail.offset);
    EXPECT_EQ(tail.raw ? NormalisedText(shown) : shown, Normalise(text).substr(Normalise(text).find("line7")))
        << name;
  }
  fs::remove(path_);
  ListTail tail;
  EXPECT_EQ(CheckListFileAt(path_, tail), std::nullopt);
  EXPECT_FALSE(tail.known);
  EXPECT_FALSE(tail.rewriteDue);
}

TEST_F(ListFileTest, MissingFileIsLeftAlone) {
  EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(NormaliseListFileAt(""), std::nullopt);
}

TEST_F(ListFileTest, RelativePathIsNormalisedInTheCurrentDirectory) {
  Put("x\n");
  auto cwd = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(NormaliseListFileAt("chalk.txt"), std::nullopt);
  fs::current_path(cwd);
  EXPECT_EQ(Get(), "x\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);
}

// A sysop may keep the list elsewhere and link it into the door's folder:
// the link is followed to the file, which is read and locked as itself.
TEST_F(ListFileTest, ListReachedThroughALinkIsNormalised) {
  const std::string real = dir_ + "/real.txt";
  std::ofstream(real, std::ios::binary) << "a\nb\n";
  fs::create_symlink(real, path_);
  EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt);
  EXPECT_EQ(Get(), "a\r\nb\r\n");
  EXPECT_EQ(EntriesInDir(), 2u);  // no temporary file left beside them
}

TEST_F(ListFileTest, UnwritableDirectoryIsAnErrorAndTheFileStays) {
  Put("a\nb\n");
  using fs::perms;
  fs::permissions(path_, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  fs::permissions(dir_, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                            perms::others_read | perms::others_exec);
  // Root may write anywhere, so the check runs in a child that is nobody.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        auto error = NormaliseListFileAt(path_);
        if (!error) std::_Exit(1);
        std::fprintf(stderr, "%s\n", error->c_str());
        std::_Exit(error->find("cannot create a temporary file") != std::string::npos ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "cannot create a temporary file");
  fs::permissions(dir_, perms::owner_all);
  EXPECT_EQ(Get(), "a\nb\n");
}

TEST_F(ListFileTest, WaitsForTheLockOfAnotherWriter) {
  Put("a\n");
  int holder = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread door([&] {
    EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt);
    done = true;
  });
  // While another program holds the lock the file must not be touched.
  usleep(200 * 1000);
  EXPECT_FALSE(done);
  EXPECT_EQ(Get(), "a\n");
  // The other program replaces the file before it lets go: the door must
  // normalise the new file, not the one it first opened.
  {
    std::ofstream(dir_ + "/fresh", std::ios::binary) << "new\n";
    fs::rename(dir_ + "/fresh", path_);
  }
  flock(holder, LOCK_UN);
  close(holder);
  door.join();
  EXPECT_EQ(Get(), "new\r\n");
}

TEST_F(ListFileTest, TwoDoorsAtOnceLeaveAWholeFile) {
  std::string list = "pre\namble\n";
  for (int i = 0; i < 20000; ++i) list += "<t>line " + std::to_string(i) + "</t>\n";
  Put(list);
  std::string expected;
  for (char c : list) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  std::thread a([&] { for (int i = 0; i < 20; ++i) EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt); });
  std::thread b([&] { for (int i = 0; i < 20; ++i) EXPECT_EQ(NormaliseListFileAt(path_), std::nullopt); });
  // A reader meanwhile never sees the file missing, empty or cut short.
  for (int i = 0; i < 200; ++i) {
    std::string now = Get();
    ASSERT_TRUE(now == list || now == expected) << "size " << now.size();
  }
  a.join();
  b.join();
  EXPECT_EQ(Get(), expected);
  EXPECT_EQ(EntriesInDir(), 1u);
}

}  // namespace

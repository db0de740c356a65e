/*
 * Checks the file helpers against a real file system, each test in its own directory under /tmp
 * that is removed afterwards. The tests cover name lookup, retried reads, line splitting,
 * replacement and locking. For replacement they count directory entries as well, since a leftover
 * temporary would show up as a second one.
 */
#include "platform/file_replace.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/fake_clock.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/platform_files_XXXXXX";
    // The final slash matters: FindFileNoCase joins directory and name without adding one.
    dir = std::string(mkdtemp(pattern)) + "/";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(FilesTest, FindsNamesWithoutRegardToCase) {
  std::ofstream(dir + "door32.sys") << "x";
  std::ofstream(dir + "DORINFO1.DEF") << "x";
  EXPECT_EQ(FindFileNoCase(dir, "DOOR32.SYS"), dir + "door32.sys");
  EXPECT_EQ(FindFileNoCase(dir, "dorinfo1.def"), dir + "DORINFO1.DEF");
  EXPECT_EQ(FindFileNoCase(dir, "DOOR.SYS"), std::nullopt);
  EXPECT_EQ(FindFileNoCase(dir + "missing/", "DOOR.SYS"), std::nullopt);
  fs::create_directory(dir + "VIVID1.SYS");
  EXPECT_EQ(FindFileNoCase(dir, "vivid1.sys"), std::nullopt);  // a directory is no file
}

TEST_F(FilesTest, SharedReadRetriesThenGivesUp) {
  FakeClock clock;
  const uint64_t start = clock.NowMs();
  // Attempts 0 to 4998 are each followed by a pause and the last is not, hence 4999 below.
  EXPECT_EQ(ReadFileShared(dir + "none", 5000), std::nullopt);
  EXPECT_EQ(clock.NowMs() - start, 4999u);  // a pause of 1 ms between attempts
  std::ofstream(dir + "f") << "a\r\nb\nc";
  EXPECT_EQ(ReadFileShared(dir + "f"), "a\r\nb\nc");
}

TEST_F(FilesTest, SplitLines) {
  EXPECT_EQ(SplitLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitLines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(SplitLines("").empty());
}

TEST_F(FilesTest, AtomicReplaceWritesWholeFilesWithTheMode) {
  const std::string path = dir + "post.cmd";
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(path, "one\n", 0700, &error)) << error;
  // The second call covers renaming over a file that already exists.
  ASSERT_TRUE(ReplaceFileAtomically(path, "two\n", 0700, &error)) << error;
  EXPECT_EQ(ReadFileShared(path), "two\n");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
  // The parent directory is missing, so the failure comes at the first step, creating the
  // temporary.
  EXPECT_FALSE(ReplaceFileAtomically(dir + "no/such/dir", "x", 0600, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
}

TEST_F(FilesTest, FailedReplaceLeavesNoTemporaryAndSaysWhichStep) {
  // Renaming a file over a directory fails, so writing, syncing and closing succeed first and the
  // error names the rename step.
  fs::create_directory(dir + "taken");
  std::ofstream(dir + "taken/inside") << "x";
  std::string error;
  EXPECT_FALSE(ReplaceFileAtomically(dir + "taken", "new", 0600, &error));  // a folder is not replaced
  // Compares only the start of the message, as the temporary's name ends in a generated suffix.
  EXPECT_EQ(error.rfind("cannot rename " + dir + ".taken.", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(dir + "taken"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, LockIsExclusive) {
  FileLock lock(dir + "lock");
  EXPECT_TRUE(lock.Held());
  // flock belongs to the open file description, so a second open conflicts with the first even
  // within one process.
  const int fd = open((dir + "lock").c_str(), O_RDWR);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace

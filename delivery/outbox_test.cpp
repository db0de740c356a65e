/*
 * Tests the spool against real files in a temporary directory, with a scripted sender in place of
 * the network. Each test writes post files, runs PostFile or Flush on a Spool from Make, then
 * checks the result, the bodies sent and the names left in outbox/ and rejected/. Answers are used
 * up from the front of `answers`, while `sent` and `log` grow until a test clears them.
 */
#include "outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"

namespace delivery {
namespace {

namespace fs = std::filesystem;

// The user and password are there so that a test can look for "pw" in the log.
std::string PostText(const std::string& text) {
  return "curl -u 'bbs:pw' -X POST -d \"oneliner=" + text +
         "&alias=Bob&bbsname=Pit\" 'http://127.0.0.1:9/api/onelinerz.xml'\nexit\n";
}

// A spool in a folder of its own, whose sender answers from a script and
// notes the bodies it was given.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/delivery_spool_XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Each call gives a new Spool on the same directory, so two calls act like two runs of the
  // program that share nothing but the files. The callbacks point back into the fixture, which
  // must outlive the Spool.
  Spool Make() {
    DeliveryOptions o;
    o.log = [this](const std::string& line) { log += line + "\n"; };
    o.send = [this](const PostRequest& r, std::chrono::milliseconds) {
      // Cuts out the text after "oneliner=", which is 9 characters long: in
      // "oneliner=hi&alias=Bob" the '&' is at 11, leaving the 2 characters "hi".
      sent.push_back(r.body.substr(9, r.body.find('&') - 9));
      // With no scripted answer left, every post counts as stored.
      SendResult result = answers.empty() ? SendResult{Outcome::kStored, 201, ""} : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return result;
    };
    return Spool(dir, o);
  }
  std::string Write(const std::string& name, const std::string& content, long long age = 0) {
    // The stream is a temporary and closes at the end of this statement; the age must be set after
    // that, or the write would renew the modification time.
    std::ofstream(dir + name, std::ios::binary) << content;
    if (age) {
      const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - age;
      utimbuf times{when, when};
      utime((dir + name).c_str(), &times);
    }
    return dir + name;
  }
  std::vector<std::string> Names(const std::string& sub) {
    std::vector<std::string> names;
    for (const auto& f : ListDirectoryFiles(dir + sub)) {
      // Leaves out dot files such as Flush's lock file, which stays in outbox/.
      if (f.name[0] != '.') names.push_back(f.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string dir, log;
  std::vector<std::string> sent;
  std::vector<SendResult> answers;
};

// Each case posts one file. A refusal counts 2 in rejected/: the post and its reason file.
TEST_F(SpoolTest, EachAnswerLeavesThePostInItsPlace) {
  struct Case {
    SendResult answer;
    int exit;
    size_t inOutbox, inRejected;
  } cases[] = {
      {{Outcome::kStored, 201, ""}, kExitStored, 0, 0},
      {{Outcome::kStored, 200, "a resend"}, kExitStored, 0, 0},
      {{Outcome::kRetry, 503, "down"}, kExitTryLater, 1, 0},
      {{Outcome::kRetry, 0, "Connection"}, kExitTryLater, 1, 0},
      {{Outcome::kRefused, 401, "401 Unauthorized: wrong password"}, kExitRefused, 0, 2},
  };
  for (const Case& c : cases) {
    // Gives each case an empty directory. `log` is not cleared, so the password check at the end
    // covers all the cases.
    TearDown();
    SetUp();
    answers = {c.answer};
    const std::string file = Write("post1.sh", PostText("hi"));
    EXPECT_EQ(Make().PostFile(file), c.exit) << c.answer.status;
    EXPECT_FALSE(FileExists(file));  // taken whatever happened
    EXPECT_EQ(Names("outbox").size(), c.inOutbox) << c.answer.status;
    EXPECT_EQ(Names("rejected").size(), c.inRejected) << c.answer.status;
    EXPECT_EQ(Mode(dir + "outbox"), 0700u);
    EXPECT_EQ(Mode(dir + "rejected"), 0700u);
    for (const char* sub : {"outbox/", "rejected/"}) {
      for (const std::string& name : Names(sub)) EXPECT_EQ(Mode(dir + sub + name), 0600u) << name;
    }
  }
  // Looks at the directory of the last case, so the refusal has to stay last in the table. Sorted,
  // the post comes before its longer-named reason file.
  const auto rejected = Names("rejected");
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(*ReadFileShared(dir + "rejected/" + rejected[0]), PostText("hi"));  // the exact bytes kept
  const std::string reason = *ReadFileShared(dir + "rejected/" + rejected[1]);
  EXPECT_NE(reason.find("status: 401\nreason: 401 Unauthorized: wrong password\n"), std::string::npos) << reason;
  EXPECT_EQ(log.find("pw"), std::string::npos) << log;  // the password is in no log line
}

TEST_F(SpoolTest, AFileNoDoorWroteIsRejectedUnsent) {
  // The text breaks off inside the quoted data, so parsing fails before the sender is called.
  EXPECT_EQ(Make().PostFile(Write("post1.sh", "curl -u 'a:b' -X POST -d \"oneliner=x")), kExitRefused);
  EXPECT_TRUE(sent.empty());
  const auto rejected = Names("rejected");
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_NE(ReadFileShared(dir + "rejected/" + rejected[1])->find("not a post a door wrote"), std::string::npos);
}

TEST_F(SpoolTest, OnlyAPlainFileIsTaken) {
  fs::create_directory(dir + "folder.sh");
  // The link's target holds a valid post, so only its being a link can cause the refusal.
  fs::create_symlink(Write("target", PostText("x")), dir + "link.sh");
  for (const char* name : {"none.sh", "folder.sh", "link.sh"}) {
    EXPECT_EQ(Make().PostFile(dir + name), kExitNoInput) << name;
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(Names("outbox").empty());
}

// The names sort differently from the ages, which shows that age decides. The order is c (300 s),
// b (200), a (100), d (50): c is stored, b is refused, a gets the retry and d is not tried, giving
// 1 stored, 1 rejected and 2 waiting.
TEST_F(SpoolTest, FlushSendsOldestFirstAndStopsWhenTheServiceIsAway) {
  fs::create_directory(dir + "outbox");
  Write("outbox/b.post", PostText("second"), 200);
  Write("outbox/a.post", PostText("third"), 100);
  Write("outbox/c.post", PostText("first"), 300);
  Write("outbox/d.post", PostText("fourth"), 50);
  answers = {{Outcome::kStored, 201, ""}, {Outcome::kRefused, 413, "too long"}, {Outcome::kRetry, 503, "busy"}};
  const FlushSummary s = Make().Flush();
  EXPECT_EQ(sent, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ((std::vector<int>{s.stored, s.rejected, s.waiting}), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(Names("outbox"), (std::vector<std::string>{"a.post", "d.post"}));

  sent.clear();
  // The script is used up, so this run stores both posts that were left.
  const FlushSummary again = Make().Flush();
  EXPECT_EQ(sent, (std::vector<std::string>{"third", "fourth"}));
  EXPECT_EQ(again.waiting, 0);
}

// Eight and six days lie on either side of the default limit of seven; the older post goes to
// rejected/ without being sent.
TEST_F(SpoolTest, FlushExpiresOldPosts) {
  fs::create_directory(dir + "outbox");
  Write("outbox/old.post", PostText("old"), 8 * 24 * 3600);
  Write("outbox/new.post", PostText("new"), 6 * 24 * 3600);
  const FlushSummary s = Make().Flush();
  EXPECT_EQ(sent, (std::vector<std::string>{"new"}));
  EXPECT_EQ(s.rejected, 1);
  EXPECT_EQ(Names("rejected"), (std::vector<std::string>{"old.post", "old.post.reason"}));
  EXPECT_NE(ReadFileShared(dir + "rejected/old.post.reason")->find("status: expired"), std::string::npos);
}

TEST_F(SpoolTest, FlushLeavesWhatAnotherSenderHolds) {
  fs::create_directory(dir + "outbox");
  Write("outbox/held.post", PostText("held"));
  Write("outbox/free.post", PostText("free"));
  {
    // Stands in for another sender. Flush opens the file itself and is turned away even though
    // both are in one process.
    LockedFile sending(dir + "outbox/held.post", FileLock::Wait::kYes);
    EXPECT_EQ(Make().Flush().stored, 1);
    EXPECT_EQ(sent, (std::vector<std::string>{"free"}));
    // A second flush while the first still runs does nothing.
    FileLock flushing(dir + "outbox/.flush.lock");
    EXPECT_TRUE(Make().Flush().busy);
  }
  // Both locks ended with the block, so the post that was passed over can now be sent.
  EXPECT_EQ(Make().Flush().stored, 1);
  EXPECT_EQ(sent, (std::vector<std::string>{"free", "held"}));
}

}  // namespace
}  // namespace delivery

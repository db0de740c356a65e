/*
 * Checks the curl line, the shell quoting and the file that carries them, going from plain string
 * comparison to a real shell and a real directory. Quoted values pass through popen and must come
 * back byte for byte. The file tests share a fixture that gives each test its own directory, so
 * the entries left in it show whether a temporary file stayed behind.
 */
#include "post_command.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

ProgramConfig Config() {
  ProgramConfig config;
  config.ServiceUser = "user";
  config.ServicePassword = "secret";
  config.ServiceBbsName = "The Pit";
  config.ServiceAddress = "http://127.0.0.1:8917";
  return config;
}

TEST(PostCommand, BuildsTheCurlLine) {
  EXPECT_EQ(PostCommandLine(Config(), "Hi there", "Bob"),
            "curl -u 'user:secret' -X POST -d \"oneliner=Hi+there&alias=Bob&bbsname=The+Pit\" "
            "'http://127.0.0.1:8917/api/onelinerz.xml'");
  EXPECT_EQ(PostCommandText("curl x"), "curl x\nexit\n");
}

TEST(PostCommand, TextCanNeitherEndTheBodyNorAddAField) {
  std::string line = PostCommandLine(Config(), "say \"hi\" & 100% |12red `x` $(y) 'z'", "a&b=c");
  // Exactly one double-quoted argument, whose content is letters, digits and + % & =.
  auto open = line.find('"');
  auto close = line.find('"', open + 1);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(line.find('"', close + 1), std::string::npos);
  std::string body = line.substr(open + 1, close - open - 1);
  EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%&="), std::string::npos)
      << body;
  // Two separators join the three fields; the & in the text and the one in the alias must arrive
  // as percent codes.
  EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 2);
  EXPECT_NE(body.find("%7C12red"), std::string::npos);
  EXPECT_NE(body.find("100%25"), std::string::npos);  // not doubled: the shell does not expand it
}

TEST(ShellQuote, QuotesEveryCharacter) {
  EXPECT_EQ(ShellQuote(""), "''");
  EXPECT_EQ(ShellQuote("a b$`\"\\"), "'a b$`\"\\'");
  // The first inner quote closes the word, \' adds a literal quote outside it, and the next quote
  // opens a new word.
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  // The shell gives back exactly what went in.
  for (std::string value : {"pa ss", "x'y''z", "$(touch /tmp/never)", "`id`;|&<>*?~#!", "a\\b\"c\"'"}) {
    // The value is printf's argument and not its format, so a % or a backslash in it stays as it
    // is, and no newline is added that would spoil the comparison.
    std::string command = "printf %s " + ShellQuote(value);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[256];
    std::size_t n = fread(buffer, 1, sizeof buffer, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(buffer, n), value);
  }
}

class CommandFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/chalk-post-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CommandFileTest, ReplacesTheFileWholeOwnerOnlyAndExecutable) {
  std::string path = dir_ + "/post.sh";
  std::ofstream(path) << "old content that is longer than the new one\n";
  // Starting from 0666 shows that the old file's permissions are not carried over to the new one.
  chmod(path.c_str(), 0666);
  ASSERT_EQ(WritePostCommandFile(path, "curl x\nexit\n"), std::nullopt);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "curl x\nexit\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Only post.sh may remain: the rename has turned the temporary file into it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(CommandFileTest, FailuresAreReported) {
  EXPECT_NE(WritePostCommandFile("", "x"), std::nullopt);
  auto error = WritePostCommandFile(dir_ + "/missing/post.sh", "x");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("cannot create"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 0);
}

}  // namespace

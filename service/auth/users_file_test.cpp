/*
 * Feeds small texts to the users file parser and checks the logins, the error messages and the
 * decoy hash, then checks passwords against a real hash. The short "$y$abc" hashes are enough for
 * parsing, which looks only at the leading '$'; they are never matched against a password.
 */
#include "auth/users_file.h"

#include <gtest/gtest.h>

namespace service::auth {
namespace {

TEST(UsersFile, ReadsEachFormOfLine) {
  struct Case {
    const char* line;
    const char* name;
    Role role;
    const char* bbs;
  };
  const Case cases[] = {
      {"old:$y$abc", "old", Role::kBbs, ""},
      {"mod:$y$abc:moderator", "mod", Role::kModerator, ""},
      {"cap:$y$abc:MODERATOR", "cap", Role::kModerator, ""},
      {"pit:$y$abc:bbs:The Pit", "pit", Role::kBbs, "The Pit"},
      {"colons:$y$abc:bbs: Node 1: The Pit: 24h ", "colons", Role::kBbs, "Node 1: The Pit: 24h"},
      {"norole:$y$abc::The Pit", "norole", Role::kBbs, "The Pit"},
      {"crlf:$y$abc:moderator:Hub\r", "crlf", Role::kModerator, "Hub"},
  };
  for (const Case& c : cases) {
    UsersFile users;
    std::string error;
    // The comment and the blank line before each case must be skipped without becoming logins or
    // errors.
    ASSERT_TRUE(users.Parse(std::string("# comment\n\n") + c.line + "\n", &error)) << c.line << ": " << error;
    const Login* login = users.Find(c.name);
    ASSERT_NE(login, nullptr) << c.line;
    EXPECT_EQ(login->hash, "$y$abc") << c.line;
    EXPECT_EQ(login->role, c.role) << c.line;
    EXPECT_EQ(login->bbsName, c.bbs) << c.line;
    // What is written back reads back the same.
    UsersFile again;
    // Covers the lines FormatLine writes differently from how they were read: "norole" gains an
    // explicit bbs, and "cap" gets its role in small letters.
    ASSERT_TRUE(again.Parse(FormatLine(*login), &error)) << FormatLine(*login);
    EXPECT_EQ(again.Find(c.name)->bbsName, login->bbsName);
    EXPECT_EQ(again.Find(c.name)->role, login->role);
  }
}

TEST(UsersFile, RefusesBadLinesNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"bob:secret", "2: expected user:hash with a crypt hash (make one with --hash-password)"},
      {":$y$abc", "2: expected user:hash with a crypt hash (make one with --hash-password)"},
      {"bob", "2: expected user:hash with a crypt hash (make one with --hash-password)"},
      {"bob:$y$abc:admin", "2: the role must be bbs or moderator, not \"admin\""},
  };
  for (auto [line, message] : cases) {
    UsersFile users;
    std::string error;
    EXPECT_FALSE(users.Parse(std::string("ok:$y$abc\n") + line + "\n", &error)) << line;
    EXPECT_EQ(error, message);
    EXPECT_EQ(users.size(), 0u) << "a refused file leaves no half-read users";
  }
}

TEST(UsersFile, FirstLineOfANameCountsAndTheDecoyIsAReadHash) {
  UsersFile users;
  std::string error;
  // Three lines but two names: the second "a" changes neither the hash nor the role, and the decoy
  // comes from the very first line.
  ASSERT_TRUE(users.Parse("a:$y$first\na:$y$second:moderator\nb:$6$other\n", &error));
  EXPECT_EQ(users.Find("a")->hash, "$y$first");
  EXPECT_EQ(users.size(), 2u);
  EXPECT_EQ(users.DecoyHash(), "$y$first");
  // Parsing again on the same object drops the old logins and decoy. The new decoy is freshly
  // salted, so only its first character can be foretold.
  ASSERT_TRUE(users.Parse("# nobody\n", &error));
  EXPECT_EQ(users.DecoyHash().substr(0, 1), "$");
}

TEST(Passwords, MatchOnlyTheirOwnHash) {
  const std::string hash = HashPassword("pass word");
  ASSERT_EQ(hash.substr(0, 1), "$");
  EXPECT_TRUE(PasswordMatches("pass word", hash));
  EXPECT_FALSE(PasswordMatches("pass wore", hash));
  EXPECT_FALSE(PasswordMatches("", hash));
}

}  // namespace
}  // namespace service::auth

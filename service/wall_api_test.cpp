/*
 * Runs the add and list functions against a real database file and a real WallGuard, with no HTTP
 * server between. The fixture gives each test its own directory, store and guard; Add sends a form
 * body through ParseAddForm and AddRequestAs, and ListBody renders what the store returns. One
 * test reads that body back with wall::ListReader, so a change to the line layout shows up here.
 * ParseAddForm is also tested alone, without the fixture.
 */
#include "wall_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "list_file.h"

namespace {

class WallApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps tests of one run apart; a directory left by an earlier run under the
    // same name is removed before use.
    dir_ = std::filesystem::temp_directory_path() /
           ("wall_api_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    store_ = service::OpenStore((dir_ / "wall.db").string());
    ASSERT_TRUE(store_->Init().ok());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // guard starts.
    std::ofstream((dir_ / "users").string()) << "# posters\n\nbbs1:" << service::auth::HashPassword("s3cret") << "\n";
    service::moderation::GuardOptions options;
    options.usersPath = (dir_ / "users").string();
    guard_ = std::make_unique<service::moderation::WallGuard>(options, [](const std::string&) {});
    std::string error;
    ASSERT_TRUE(guard_->Start(&error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The login is filled in by hand, so no password is checked on this path.
  service::ApiReply Add(const std::string& body) {
    service::auth::Login login;
    login.name = "bbs1";
    return service::AddRequestAs(*store_, *guard_, login, service::ParseAddForm(body));
  }

  // Uses EXPECT_TRUE because a fatal ASSERT needs a function that returns void.
  std::string ListBody(int count) {
    std::vector<service::StoredOneLiner> entries;
    EXPECT_TRUE(store_->Latest(count, entries).ok());
    return service::ListReplyBody(entries);
  }

  std::filesystem::path dir_;
  std::unique_ptr<service::WallStore> store_;
  std::unique_ptr<service::moderation::WallGuard> guard_;
};

TEST_F(WallApi, ListReplyReadsBackThroughTheListLayout) {
  ASSERT_EQ(Add("oneliner=%7C12a+%3Cb%3E+%26+%22q%22&alias=Bob&bbsname=The+Pit").status, 201);
  ASSERT_EQ(Add("oneliner=line%0D%0Abreak%1B%5B2J&alias=Al&bbsname=X").status, 201);
  std::istringstream in(ListBody(15));
  wall::ListReader reader(in);
  reader.SkipPreamble();
  wall::OneLiner e;
  ASSERT_TRUE(reader.Next(e));
  // The reader does not undo the escaping, so the entities are expected as they stand in the body.
  EXPECT_EQ(e.text, "|12a &lt;b&gt; &amp; &quot;q&quot;");
  EXPECT_EQ(e.alias, "Bob");
  EXPECT_EQ(e.bbsName, "The Pit");
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "linebreak[2J");  // control characters are not stored
  // Read straight from the string, the closing line still counts as an entry, so Next succeeds
  // once more before reporting the end.
  ASSERT_TRUE(reader.Next(e));       // the closing line
  EXPECT_FALSE(reader.Next(e));
}

TEST_F(WallApi, ListGivesTheNewestOldestFirst) {
  // The number makes each text different, so no post is taken for a resend. Of 20 posts the newest
  // 15 are n6 to n20.
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(Add("oneliner=n" + std::to_string(i) + "&alias=a&bbsname=b").status, 201);
  std::vector<service::StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(15, got).ok());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front().text, "n6");
  EXPECT_EQ(got.back().text, "n20");
  // With a limit of 2 only n19 and n20 belong in the body; n18 would betray a limit that is off by
  // one.
  EXPECT_EQ(ListBody(2).find("n18"), std::string::npos);
}

TEST_F(WallApi, RefusesBadPostsAndStoresNothing) {
  // The first three bodies each lack one field; the others each make one field 256 characters
  // long, which must exceed the limit.
  const std::string cases[] = {
      "alias=b&bbsname=c",
      "oneliner=a&bbsname=c",
      "oneliner=a&alias=b",
      "oneliner=" + std::string(256, 'x') + "&alias=b&bbsname=c",
      "oneliner=a&alias=" + std::string(256, 'x') + "&bbsname=c",
      "oneliner=a&alias=b&bbsname=" + std::string(256, 'x'),
  };
  for (const auto& body : cases) EXPECT_EQ(Add(body).status, 400) << body.substr(0, 40);
  std::vector<service::StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(100, got).ok());
  EXPECT_TRUE(got.empty());
}

// "%26" must be decoded after the body is split at '&', or "A&B" would break in two. The second
// alias and the nameless "junk" must change nothing.
TEST(ParseAddForm, DecodesTheFirstOfEachField) {
  auto f = service::ParseAddForm("alias=A%26B&oneliner=100%25+sure%2B&bbsname=x&alias=second&junk");
  EXPECT_EQ(f.alias.value(), "A&B");
  EXPECT_EQ(f.text.value(), "100% sure+");
  EXPECT_EQ(f.bbsName.value(), "x");
  // A missing field has no value, while a bare name without '=' is present and empty.
  EXPECT_FALSE(service::ParseAddForm("oneliner").alias);
  EXPECT_EQ(service::ParseAddForm("oneliner").text.value(), "");
}

}  // namespace

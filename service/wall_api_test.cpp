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
    dir_ = std::filesystem::temp_directory_path() /
           ("wall_api_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    store_ = service::OpenStore((dir_ / "wall.db").string());
    ASSERT_TRUE(store_->Init().ok());
    std::ofstream((dir_ / "users").string()) << "# posters\n\nbbs1:" << service::auth::HashPassword("s3cret") << "\n";
    service::moderation::GuardOptions options;
    options.usersPath = (dir_ / "users").string();
    options.auth.backoff.failures = 100;  // the refusal cases all come from one address
    guard_ = std::make_unique<service::moderation::WallGuard>(options, [](const std::string&) {});
    std::string error;
    ASSERT_TRUE(guard_->Start(&error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  service::ApiReply Add(const std::string& body, const std::string& auth = "Basic YmJzMTpzM2NyZXQ=") {
    return service::AddRequest(*store_, *guard_, auth, "127.0.0.1", service::ParseAddForm(body));
  }

  std::filesystem::path dir_;
  std::unique_ptr<service::WallStore> store_;
  std::unique_ptr<service::moderation::WallGuard> guard_;
};

TEST_F(WallApi, ListReplyReadsBackThroughTheListLayout) {
  ASSERT_EQ(Add("oneliner=%7C12a+%3Cb%3E+%26+%22q%22&alias=Bob&bbsname=The+Pit").status, 201);
  ASSERT_EQ(Add("oneliner=line%0D%0Abreak%1B%5B2J&alias=Al&bbsname=X").status, 201);
  auto reply = service::ListRequest(*store_, std::nullopt);
  ASSERT_EQ(reply.status, 200);
  std::istringstream in(reply.body);
  wall::ListReader reader(in);
  reader.SkipPreamble();
  wall::OneLiner e;
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "|12a &lt;b&gt; &amp; &quot;q&quot;");
  EXPECT_EQ(e.alias, "Bob");
  EXPECT_EQ(e.bbsName, "The Pit");
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "linebreak[2J");  // control characters are not stored
  ASSERT_TRUE(reader.Next(e));       // the closing line
  EXPECT_FALSE(reader.Next(e));
}

TEST_F(WallApi, ListGivesTheNewestOldestFirst) {
  for (int i = 1; i <= 20; ++i) ASSERT_EQ(Add("oneliner=n" + std::to_string(i) + "&alias=a&bbsname=b").status, 201);
  std::vector<service::StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(15, got).ok());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front().text, "n6");
  EXPECT_EQ(got.back().text, "n20");
  EXPECT_EQ(service::ListRequest(*store_, "x").status, 400);
  EXPECT_EQ(service::ListRequest(*store_, "-1").status, 400);
  EXPECT_EQ(service::ListRequest(*store_, "2").body.find("n18"), std::string::npos);
}

TEST_F(WallApi, RefusesBadPostsAndStoresNothing) {
  struct Case {
    std::string body;
    std::string auth;
    int status;
  } cases[] = {
      {"oneliner=a&alias=b&bbsname=c", "", 401},
      {"oneliner=a&alias=b&bbsname=c", "Basic YmJzMTp3cm9uZw==", 401},  // bbs1:wrong
      {"oneliner=a&alias=b&bbsname=c", "Basic bm9ib2R5OnMzY3JldA==", 401},  // nobody:s3cret
      {"oneliner=a&alias=b&bbsname=c", "Bearer abc", 401},
      {"oneliner=a&alias=b&bbsname=c", "Basic !!!", 401},
      {"alias=b&bbsname=c", "Basic YmJzMTpzM2NyZXQ=", 400},
      {"oneliner=a&bbsname=c", "Basic YmJzMTpzM2NyZXQ=", 400},
      {"oneliner=a&alias=b", "Basic YmJzMTpzM2NyZXQ=", 400},
      {"oneliner=" + std::string(256, 'x') + "&alias=b&bbsname=c", "Basic YmJzMTpzM2NyZXQ=", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(Add(c.body, c.auth).status, c.status) << c.body.substr(0, 40) << " " << c.auth;
  std::vector<service::StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(100, got).ok());
  EXPECT_TRUE(got.empty());
}

TEST(ParseAddForm, DecodesTheFirstOfEachField) {
  auto f = service::ParseAddForm("alias=A%26B&oneliner=100%25+sure%2B&bbsname=x&alias=second&junk");
  EXPECT_EQ(f.alias.value(), "A&B");
  EXPECT_EQ(f.text.value(), "100% sure+");
  EXPECT_EQ(f.bbsName.value(), "x");
  EXPECT_FALSE(service::ParseAddForm("oneliner").alias);
  EXPECT_EQ(service::ParseAddForm("oneliner").text.value(), "");
}

}  // namespace

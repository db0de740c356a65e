#include "policy/post_rules.h"

#include <gtest/gtest.h>

#include "oneliner_text.h"

namespace service::policy {
namespace {

TEST(BlockedWords, FindsWholeWordsThroughColourCodesAndSpacing) {
  BlockedWords blocked;
  blocked.Parse("# the list\nBad\n\nass\nfree money\n  spam  \r\n");
  ASSERT_EQ(blocked.size(), 4u);
  struct Case {
    const char* text;
    const char* found;
  };
  const Case cases[] = {
      {"this is bad", "bad"},
      {"BAD news", "bad"},
      {"bad!", "bad"},
      {"|04b|05ad", "bad"},
      {"|B1b|12a|07d day", "bad"},
      {"b a d", "bad"},
      {"b-a-d", "bad"},
      {"a.s.s", "ass"},
      {"get free  money now", "free money"},
      {"free |04money", "free money"},
      {"|12spam\r", "spam"},
      // Longer words holding a blocked one, and near misses, pass.
      {"first class", ""},
      {"badge and bass", ""},
      {"free of money", ""},
      {"b ad", ""},
      {"|0bad", ""},  // "|0b" is no colour code, so this is the word "0bad"
      {"|X4bad", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(blocked.Find(c.text), c.found) << c.text;
}

TEST(TextRules, ColourCodesAndBlanksAloneAreEmpty) {
  BlockedWords none;
  const std::pair<const char*, bool> cases[] = {
      {"", true},         {"   ", true},       {"|04|15 |B1", true}, {"\t|07", true},
      {"|04.", false},    {"|4 x", false},     {"||04", false},     {"|b7|Bx", false},
      {"|12hello", false},
  };
  for (auto [text, empty] : cases) {
    auto refusal = CheckText(text, none);
    EXPECT_EQ(refusal.has_value(), empty) << '"' << text << '"';
    if (refusal) {
      EXPECT_EQ(refusal->status, 400);
    }
  }
  EXPECT_EQ(wall::WithoutPipeCodes("|04red|B2 on |b7green|7"), "red on green|7");
}

TEST(PostRules, BbsNameBindingIgnoresCaseAndBlanksOnly) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"", "Anything", true},          {"The Pit", "The Pit", true},  {"The Pit", " the PIT ", true},
      {"The Pit", "The Pit 2", false}, {"The Pit", "ThePit", false},   {"The Pit", "", false},
  };
  for (auto [bound, given, ok] : cases) {
    auto refusal = CheckBbsName(bound, given);
    EXPECT_EQ(!refusal, ok) << bound << " / " << given;
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
    }
  }
  EXPECT_EQ(CheckBbsName("The Pit", "Other")->reason, "this login posts only as BBS \"The Pit\"");
}

TEST(PostRules, BansRefuseWithTheirReason) {
  EXPECT_FALSE(CheckBan(std::nullopt));
  auto refusal = CheckBan(BanFound{7, "flooding"});
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 403);
  EXPECT_EQ(refusal->reason, "banned from this wall: flooding");
}

TEST(PostRules, RateLimitsParseAndCountTheWindow) {
  const std::tuple<const char*, bool, int, int> parses[] = {
      {"5/60", true, 5, 60}, {"1/1", true, 1, 1}, {"0/60", false, 0, 0}, {"5/0", false, 0, 0},
      {"5", false, 0, 0},    {"5/", false, 0, 0}, {"/60", false, 0, 0}, {"-1/60", false, 0, 0},
      {"5/60s", false, 0, 0}, {"9999999999/1", false, 0, 0},
  };
  for (auto [text, ok, count, seconds] : parses) {
    RateLimit limit;
    EXPECT_EQ(ParseRateLimit(text, limit), ok) << text;
    if (ok) {
      EXPECT_EQ((std::pair{limit.count, limit.seconds}), (std::pair{count, seconds})) << text;
    }
  }
  const RateLimit limit{3, 60};
  EXPECT_FALSE(CheckRate(2, limit, "alias"));
  auto refusal = CheckRate(3, limit, "alias");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 429);
  EXPECT_EQ(refusal->retryAfterSeconds, 60);
  EXPECT_EQ(refusal->reason, "too many posts from this alias: at most 3 in 60 seconds");
  EXPECT_FALSE(CheckRate(1000, RateLimit{}, "alias")) << "no limit set";
}

}  // namespace
}  // namespace service::policy

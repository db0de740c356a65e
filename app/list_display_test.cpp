#include "list_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app_state.h"
#include "fake_doorkit.h"
#include "list_normalise.h"

namespace {

std::string Entry(int n) {
  return " <oneliner>\r\n  <id>" + std::to_string(n) + "</id>\r\n  <text>e" + std::to_string(n) +
         "</text>\r\n  <alias>A</alias>\r\n  <bbsname>B</bbsname>\r\n  <posted>x</posted>\r\n </oneliner>\r\n";
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A pass with no note from the start-up check finds the newest entries
// itself: a list of any length shows its newest thousand rows, oldest
// first. The closing line, less than an entry, is a row of its own (an
// empty one) and the newest of them.
TEST(ShowList, ShowsTheNewestThousandRows) {
  const auto path = std::filesystem::temp_directory_path() / ("show_list_test_" + std::to_string(std::random_device{}()) + ".xml");
  struct {
    int entries;
    int first;  // the oldest entry shown
  } cases[] = {{1, 0}, {998, 0}, {999, 0}, {1000, 1}, {1001, 2}, {1500, 501}};
  for (const auto& c : cases) {
    {
      std::ofstream out(path, std::ios::binary);
      out << "<?xml version=\"1.0\"?>\r\n<onelinerz>\r\n";
      for (int i = 0; i < c.entries; ++i) out << Entry(i);
      out << "</onelinerz>\r\n";
    }
    Config.ListFile = path.string();
    Fake.Reset();
    ShowList();
    const std::string& shown = Fake.output;
    EXPECT_EQ(Count(shown, "[|15A|07] - |09B"), static_cast<std::size_t>(c.entries - c.first)) << c.entries;
    EXPECT_EQ(Count(shown, "|07[|15|07] - |09"), 1u) << c.entries;
    const std::size_t oldest = shown.find("|07e" + std::to_string(c.first) + "[");
    EXPECT_NE(oldest, std::string::npos) << c.entries;
    if (c.first > 0) {
      EXPECT_EQ(shown.find("|07e" + std::to_string(c.first - 1) + "["), std::string::npos) << c.entries;
    }
    EXPECT_LE(oldest, shown.find("|07e" + std::to_string(c.entries - 1) + "[")) << c.entries;
  }
  std::filesystem::remove(path);
}

// An LF list: the first pass after the start-up check shows the rows its
// rewrite will give, and leaves the file alone for the rewrite to come; a
// list that changed since the check has its rewrite made first, then is
// read whole.
TEST(ShowList, ShowsAListNotYetRewrittenAsItsRewriteWill) {
  const auto path = std::filesystem::temp_directory_path() / ("show_list_lf_" + std::to_string(std::random_device{}()) + ".xml");
  const auto put = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  const auto get = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto lf = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  std::string normal = "<?xml version=\"1.0\"?>\r\n<onelinerz>\r\n";
  for (int i = 0; i < 1200; ++i) normal += Entry(i);
  Config.ListFile = path.string();

  put(normal);
  StartListNormalise(Config.ListFile);
  Fake.Reset();
  ShowList();
  const std::string wanted = Fake.output;
  EXPECT_EQ(Count(wanted, "[|15A|07] - |09B"), 1000u);

  put(lf(normal) + "</onelinerz>");  // the closing line has no line end: the rewrite drops it
  StartListNormalise(Config.ListFile);
  EXPECT_TRUE(ListRewriteDue());
  Fake.Reset();
  ShowList();
  EXPECT_EQ(Fake.output, wanted);
  EXPECT_EQ(get(), lf(normal) + "</onelinerz>");
  FinishListNormalise();
  EXPECT_FALSE(ListRewriteDue());
  EXPECT_EQ(get(), normal);

  put(lf(normal));
  StartListNormalise(Config.ListFile);
  put(lf(normal + Entry(1200)));  // another node's refresh, after the check
  Fake.Reset();
  ShowList();
  EXPECT_FALSE(ListRewriteDue());
  EXPECT_EQ(get(), normal + Entry(1200));
  EXPECT_NE(Fake.output.find("|07e1200["), std::string::npos);
  EXPECT_EQ(Fake.output.find("|07e200["), std::string::npos);
  std::filesystem::remove(path);
}

}  // namespace

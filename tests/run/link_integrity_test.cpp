// The pages of a converted issue link to each other without a dead end, and a large issue reaches its
// pages complete.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kleinweb::conversion_testing {
namespace {

// Code, main group and name of each category. 0999, which one case below uses, is left out on
// purpose, because that case needs an ad whose code the table does not know.
const std::vector<Category> SmallCategories = {
    {"0101", "Software", "Spiele"}, {"0203", "Hardware", "Drucker"}, {"0204", "Hardware", "Monitore"},
    {"0305", "Literatur", "Zeitschriften"}, {"0500", "", "Ohne Haupt"},
};

// Replaces the key FullAd gave with prefix, code, a dash and number, for example "1997-01
// 0203-016". The prefixes used here have eight characters, and changing the last one sets the key
// order independently of the category.
Ad KeyedAd(const std::string& prefix, const std::string& code, const std::string& number, const std::string& art) {
  Ad ad = FullAd(code, number, art, "Titel " + number, "Text von " + number + "\r\nzweite Zeile");
  ad.key = prefix + code + "-" + number;
  return ad;
}

// Each case builds its own site from scratch, so no page of an earlier case can satisfy a link of
// a later one.
TEST(LinkIntegrity, SmallIssues) {
  struct Case {
    const char* name;
    std::vector<Ad> ads;
    std::vector<std::string> extra;
  };
  // The extra "0" goes where the large test passes its page limit in KB; with no room at all, each
  // ad ends its page. In the last case the prefixes 1997-01A to 1997-01F keep 0203, 0101, 0203 in
  // that order, so a category returns after another one has come between.
  const std::vector<Case> cases = {
      {"three ads on one page",
       {KeyedAd("1997-01 ", "0203", "016", "S"), KeyedAd("1997-01 ", "0203", "017", "B"),
        KeyedAd("1997-01 ", "0203", "018", "F")},
       {}},
      {"every ad on its own page",
       {KeyedAd("1997-01 ", "0101", "001", "A"), KeyedAd("1997-01 ", "0203", "002", "I"),
        KeyedAd("1997-01 ", "0204", "003", "B"), KeyedAd("1997-01 ", "0305", "004", "S")},
       {"0"}},
      {"a single ad", {KeyedAd("1997-01 ", "0305", "001", "I")}, {}},
      {"no ads", {}, {}},
      {"categories coming back, unknown and blank ones",
       {KeyedAd("1997-01A", "0203", "001", "B"), KeyedAd("1997-01B", "0101", "002", "B"),
        KeyedAd("1997-01C", "0203", "003", "S"), KeyedAd("1997-01D", "0999", "004", "F"),
        KeyedAd("1997-01E", "0999", "005", "F"), KeyedAd("1997-01F", "0500", "006", "A")},
       {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work;
    const fs::path site = work.Path() / "site";
    fs::create_directories(site);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(SmallCategories));
    WriteIssue(work / "kartex/1997-01", c.ads);
    std::vector<std::string> args = {"..\\stamm", "..\\kartex\\1997-01"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult result = RunProgram(site, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(BrokenLinks(site / "1997_01"), std::vector<std::string>{});
    const std::string contents = ReadFile((site / "1997_01/il.htm").string());
    // An issue without ads still has to pass the exit code and link checks above; only the list
    // balance is left out for it.
    if (!c.ads.empty()) {
      EXPECT_EQ(Occurrences(contents, "<DL>"), Occurrences(contents, "</DL>"));
    }
  }
}

// ---- A large issue ------------------------------------------------------------------------------

// Code page 437 letters of the memo texts and how they read in UTF-8.
struct Letter {
  std::string cp437;
  std::string utf8;
};
// One entry is one random draw, and the blank stands twice to come up more often. The second
// column includes the markup conversion: angle brackets become numeric entities and a line break
// becomes <BR>, while the ampersand and the quote stay as they are.
const std::vector<Letter> Letters = {
    {"a", "a"}, {"e", "e"}, {"n", "n"}, {"r", "r"}, {"s", "s"}, {"t", "t"}, {" ", " "}, {" ", " "},
    {"\x84", "\u00E4"}, {"\x94", "\u00F6"}, {"\x81", "\u00FC"}, {"\x8E", "\u00C4"}, {"\x99", "\u00D6"},
    {"\x9A", "\u00DC"}, {"\xE1", "\u00DF"}, {"\x15", "\u00A7"}, {"\x82", "\u00E9"}, {"&", "&"},
    {"<", "&#60;"}, {">", "&#62;"}, {"\r\n", "<BR>\n"}, {"\"", "\""},
};

// Latin-1 values equal the Unicode code points, so two bytes are enough: 0xE4 gives 0xC3 0xA4. The
// loop variable must be unsigned, since a negative char would pass the test for ASCII and be
// copied unconverted.
std::string Latin1ToUtf8(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// Where row 4 of the block at `blockStart` begins: the byte count the page-size test saw.
std::size_t SizeTestPosition(const std::string& page, std::size_t blockStart) {
  // The butpfri image has no link around it, so the row begins at its own IMG tag; with any other
  // butpfr image the row begins at the link before it. If no button follows, compare throws on the
  // npos position and the test fails.
  const std::size_t button = page.find("../butpfr", blockStart);
  if (page.compare(button, 11, "../butpfri.") == 0) return page.rfind("<IMG SRC=\"", button);
  return page.rfind("<A HREF=\"", button);
}

TEST(LinkIntegrity, LargeIssueWithSmallPages) {
  constexpr int AdCount = 3000;
  constexpr int MainCount = 12;
  constexpr int CategoriesPerMain = 6;
  constexpr std::int64_t Limit = 4 * 1024;

  std::vector<Category> categories;
  for (int m = 1; m <= MainCount; ++m) {
    for (int c = 1; c <= CategoriesPerMain; ++c) {
      char code[5];
      // Codes run from 0101 to 1206, 72 in all; the fifth char holds the terminating null.
      std::snprintf(code, sizeof code, "%02d%02d", m, c);
      categories.push_back({code, "Haupt " + std::to_string(m) + " \x84\x94\x81", "Rubrik " + std::string(code)});
    }
  }
  // Shuffled, so that the scan has to wrap around the table.
  std::mt19937 random(1997);
  std::shuffle(categories.begin(), categories.end(), random);

  std::vector<Ad> ads;
  std::map<std::string, std::string> expectedMemo;  // anchor -> converted memo in UTF-8
  std::map<std::string, int> numbers;
  const std::string types = "AFIBS";
  for (int i = 0; i < AdCount; ++i) {
    const Category& category = categories[random() % categories.size()];
    char number[12];  // three digits in practice; room for any int keeps the formatting defined
    // Numbers count from 001 within each category, so code and number together identify an ad.
    // About 42 ads fall to a category.
    std::snprintf(number, sizeof number, "%03d", ++numbers[category.code]);
    const char art = types[random() % types.size()];
    std::string memo, converted;
    // Mostly short memo texts; one of them longer than the memo conversion's buffer.
    const std::size_t letters = i == 1234 ? 70000 : 20 + random() % 1500;
    // The length counts draws, not bytes: a line break is one draw but two bytes in the memo.
    for (std::size_t k = 0; k < letters; ++k) {
      const Letter& letter = Letters[random() % Letters.size()];
      memo += letter.cp437;
      converted += letter.utf8;
    }
    Ad ad = FullAd(category.code, number, std::string(1, art), "Titel \x8E" + std::string(number), memo);
    ads.push_back(ad);
    expectedMemo[category.code + number + art] = converted;
  }

  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(categories));
  WriteIssue(work / "kartex/1997-01", ads);
  RunResult result = RunProgram(site, {"..\\stamm", "..\\kartex\\1997-01", std::to_string(Limit / 1024)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("3000 von 3000 bearbeitet (100%)"), std::string::npos);
  EXPECT_TRUE(TemporaryIndexes(site).empty());

  const fs::path issue = site / "1997_01";
  EXPECT_EQ(BrokenLinks(issue), std::vector<std::string>{});
  const std::string contents = ReadFile((issue / "il.htm").string());
  EXPECT_EQ(Occurrences(contents, "<DL>"), Occurrences(contents, "</DL>"));
  EXPECT_EQ(Occurrences(contents, "TARGET=\"_top\"><I>"), static_cast<std::size_t>(AdCount));

  // Every ad once, in key order, with its memo text complete; every page but the last ends with the
  // first ad whose size test found the page over the limit.
  std::vector<std::string> anchorsInOrder;
  // Counting stops at the first gap, so a page missing in the middle shows up below as missing
  // anchors.
  int pageCount = 0;
  while (fs::exists(issue / (std::to_string(pageCount + 1) + ".htm"))) ++pageCount;
  ASSERT_GT(pageCount, 100);
  for (int p = 1; p <= pageCount; ++p) {
    SCOPED_TRACE(p);
    const std::string page = ReadFile((issue / (std::to_string(p) + ".htm")).string());
    ASSERT_EQ(page.substr(page.size() - 14), "</BODY></HTML>");
    std::vector<std::size_t> tests;
    for (std::size_t at = page.find("<A NAME=\""); at != std::string::npos; at = page.find("<A NAME=\"", at + 1)) {
      // Nine characters of tag precede the anchor, which is four of code, three of number and one
      // of type, as in 0203016S.
      const std::string anchor = page.substr(at + 9, 8);
      anchorsInOrder.push_back(anchor);
      tests.push_back(SizeTestPosition(page, at));
      // The memo follows the title's closing tags, 12 characters long, and ends at the next <HR>.
      // No memo text can end it early, because a "<" in the text arrives as an entity.
      const std::size_t memoStart = page.find("</B></U><BR>", at) + 12;
      const std::size_t memoEnd = page.find("<HR>", memoStart);
      EXPECT_EQ(Latin1ToUtf8(page.substr(memoStart, memoEnd - memoStart)), expectedMemo[anchor]) << anchor;
    }
    // Must stay ahead of tests.back() below, which is undefined for an empty vector.
    ASSERT_FALSE(tests.empty());
    // With positions 1500, 3900 and 5200 and the limit of 4096, the first two must be within it
    // and the third beyond it. On the last page the final position may be either.
    for (std::size_t k = 0; k + 1 < tests.size(); ++k) EXPECT_LE(static_cast<std::int64_t>(tests[k]), Limit);
    if (p < pageCount) {
      EXPECT_GT(static_cast<std::int64_t>(tests.back()), Limit);
    }
  }
  std::vector<std::string> sorted;
  std::vector<std::pair<std::string, std::string>> keyed;
  // Cuts the anchor out of the key: code at offset 8, number at 13, with the dash at 12 skipped. A
  // change of the key layout has to be followed here.
  for (const Ad& ad : ads) keyed.push_back({ad.key, ad.key.substr(8, 4) + ad.key.substr(13, 3) + ad.art});
  std::stable_sort(keyed.begin(), keyed.end());
  for (const auto& [key, anchor] : keyed) sorted.push_back(anchor);
  EXPECT_EQ(anchorsInOrder, sorted);
  // The title's 0x8E of code page 437 must arrive as 0xC4, the same letter in Latin-1.
  EXPECT_NE(ReadFile((issue / "1.htm").string()).find("<B><U>Titel \xC4"), std::string::npos);
}

}  // namespace
}  // namespace kleinweb::conversion_testing

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "site/search/search_index.h"
#include "site/search/search_words.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

std::vector<std::string> Words(std::string_view latin1) {
  std::vector<std::string> words;
  AppendFoldedWords(words, latin1);
  return words;
}

// The words are folded as the search script folds a query: lower case, no accents or umlaut dots, ß as
// ss; everything that is no letter or digit of ISO-8859-1 separates them.
TEST(SearchWords, FoldedAsTheSearchFoldsAQuery) {
  struct Case {
    const char* name;
    std::string latin1;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"case and umlauts", "L\xF6tkolben L\xD6TKOLBEN lotkolben", {"lotkolben", "lotkolben", "lotkolben"}},
      {"sharp s both ways", "Stra\xDF" "e STRASSE", {"strasse", "strasse"}},
      {"capital umlauts", "\xC4rger \xD6l \xDC" "bel", {"arger", "ol", "ubel"}},
      {"accents", "Cr\xE8me Fa\xE7" "ade \xD1" "and\xFA \xFF", {"creme", "facade", "nandu", "y"}},
      {"letters without marks keep their form", "\xC6ther \xD8re \xDEorn", {"\xC3\xA6ther", "\xC3\xB8re", "\xC3\xBEorn"}},
      {"digits and signs", "TO-220, 7805_7812 a.b", {"to", "220", "7805", "7812", "a", "b"}},
      {"times and divided separate", "3\xD7" "4\xF7" "2", {"3", "4", "2"}},
      {"micro and superscripts are letters and digits", "10\xB5" "F m\xB2", {"10\xC2\xB5" "f", "m\xC2\xB2"}},
      {"control bytes and bytes 128 to 159 separate", "a\x01" "b\x85" "c\td", {"a", "b", "c", "d"}},
      {"nothing to find", " ,.-!? ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Words(c.latin1), c.words);
  }
}

TEST(SearchWords, ExcerptRunsBlanksTogetherAndEndsBehindAWord) {
  const std::string word9 = "abcdefgh ";  // 9 characters with its blank
  std::string long18;
  for (int i = 0; i < 18; ++i) long18 += word9;  // 162 characters
  struct Case {
    const char* name;
    std::string latin1;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {"short, blanks and lines run together", "  eins\n\nzwei \t drei ", "eins zwei drei"},
      {"umlauts as UTF-8", "L\xF6tkolben", "L\xC3\xB6tkolben"},
      {"exactly the length stays whole", std::string(160, 'x'), std::string(160, 'x')},
      {"longer: cut behind the last whole word", long18, long18.substr(0, 17 * 9 - 1) + " \u2026"},
      {"one long word cut where it stands", std::string(200, 'x'), std::string(160, 'x') + " \u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoExcerpt(c.latin1), c.excerpt);
  }
}

TEST(SearchWords, EntryTakesTheWordsOfItsThreeTextsOnce) {
  const SearchEntry entry = MakeSearchEntry("1.html#0101-001", "Regler", "Biete \u00b7 Bauteile", "Biete Bauteile",
                                            "Regler und Bauteile, 5 St\xFC" "ck");
  EXPECT_EQ(entry.words, (std::vector<std::string>{"5", "bauteile", "biete", "regler", "stuck", "und"}));
  EXPECT_EQ(entry.line, "Biete \u00b7 Bauteile");
  EXPECT_EQ(entry.excerpt, "Regler und Bauteile, 5 St\u00fcck");
}

TEST(SearchWords, WordFileReadsBackAndRefusesWhatItDidNotWrite) {
  WordFileWriter writer;
  std::string file = writer.Head("01/1997");
  const SearchEntry first = MakeSearchEntry("1.html#0101-001", "Titel \"eins\"", "Biete", "Biete", "a b");
  const SearchEntry second = MakeSearchEntry("2.html#0101-002", "", "Suche", "Suche", "");
  writer.AppendEntry(file, first);
  writer.AppendEntry(file, second);
  const SearchEntry third = MakeSearchEntry("2.html#0101-003", "", "Suche", "Suche", "b a neu");
  writer.AppendEntry(file, third);
  IssueWords read;
  ASSERT_TRUE(ReadWordFile(file, read));
  EXPECT_EQ(read.issueShown, "01/1997");
  ASSERT_EQ(read.entries.size(), 3u);
  EXPECT_EQ(read.entries[0].place, first.place);
  EXPECT_EQ(read.entries[0].title, first.title);
  EXPECT_EQ(read.entries[0].words, first.words);
  EXPECT_EQ(read.entries[1].words, std::vector<std::string>{"suche"});
  // Words seen before come back by their numbers, a new one by its text.
  EXPECT_EQ(read.entries[2].words, (std::vector<std::string>{"a", "b", "neu", "suche"}));
  const std::string suche = "\x05suche";  // the word's text as the file holds it
  ASSERT_NE(file.find(suche), std::string::npos);
  EXPECT_EQ(file.find(suche, file.find(suche) + 1), std::string::npos);

  for (std::size_t cut = 1; cut < file.size(); ++cut) {
    IssueWords partial;
    const bool readable = ReadWordFile(std::string_view(file).substr(0, cut), partial);
    // Cut short, a file reads only where a whole entry ends.
    if (readable) {
      EXPECT_TRUE(partial.entries.size() <= 3u);
    }
  }
  EXPECT_FALSE(ReadWordFile(file.substr(0, file.size() - 1), read));
  EXPECT_FALSE(ReadWordFile("kleinweb-suche 1\n" + file.substr(17), read));
  EXPECT_FALSE(ReadWordFile("", read));
}

// What the search script reads of a site's index.
struct ReadIndex {
  std::string head;
  std::string build;
  std::map<std::string, std::vector<std::uint32_t>> words;  // word: its ads
  std::map<std::string, std::string> keyOfWord;
  std::string lists;  // every ad list, one after the other
};

std::uint64_t NextVarint(const std::string& bytes, std::size_t& at) {
  std::uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = static_cast<unsigned char>(bytes.at(at++));
    n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return n;
  }
}

// Reads index.json's fields as the search script does, with a scan fit for the head the program writes.
ReadIndex ReadSiteIndex(MemoryFileSystem& memory) {
  ReadIndex index;
  index.head = memory.FileBytes("suche/index.json");
  const std::size_t build = index.head.find("\"build\":\"") + 9;
  index.build = index.head.substr(build, index.head.find('"', build) - build);
  std::size_t at = index.head.find("\"parts\":{") + 9;
  while (index.head[at] == '"') {
    const std::size_t keyEnd = index.head.find('"', at + 1);
    const std::string key = index.head.substr(at + 1, keyEnd - at - 1);
    const std::size_t nameEnd = index.head.find('"', keyEnd + 3);
    const std::string name = index.head.substr(keyEnd + 3, nameEnd - keyEnd - 3);
    const std::string part = memory.FileBytes("suche/" + index.build + "/" + name);
    EXPECT_FALSE(part.empty()) << name;
    for (std::size_t p = 0; p < part.size();) {
      const std::size_t length = NextVarint(part, p);
      const std::string word = part.substr(p, length);
      p += length;
      const std::uint64_t count = NextVarint(part, p);
      const std::size_t size = NextVarint(part, p);
      const std::size_t end = p + size;
      std::uint32_t last = 0;
      for (std::uint64_t i = 0; i < count; ++i) index.words[word].push_back(last += NextVarint(part, p));
      EXPECT_EQ(p, end) << word;
      index.keyOfWord[word] = key;
    }
    at = nameEnd + 1;
    if (index.head[at] == ',') ++at;
  }
  for (int list = 0; memory.HasFile("suche/" + index.build + "/" + std::to_string(list) + ".json"); ++list) {
    index.lists += memory.FileBytes("suche/" + index.build + "/" + std::to_string(list) + ".json");
  }
  return index;
}

class SearchIndexTest : public ::testing::Test {
 protected:
  void PutIssue(const std::string& directory, const std::string& shown,
                const std::vector<std::pair<std::string, std::string>>& titlesAndMemos) {
    WordFileWriter writer;
    std::string file = writer.Head(shown);
    int page = 1;
    for (const auto& [title, memo] : titlesAndMemos) {
      writer.AppendEntry(file, MakeSearchEntry(std::to_string(page++) + ".html#" + title, title, "Biete", "Biete",
                                                memo));
    }
    memory.MakeDirectory(directory);
    memory.PutFile(directory + "/" + std::string(IssueWordFileName), file);
  }

  bool Build(std::string& problem) {
    const Status built = BuildSearchIndex(faulty);
    problem = built.IsOk() ? std::string() : built.Describe();
    return built.IsOk();
  }

  std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    memory.ListDirectory(directory, names);
    std::sort(names.begin(), names.end());
    return names;
  }

  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
};

TEST_F(SearchIndexTest, AdsNumberedNewestIssueFirstAndWordsSplitByTheirFirstTwoLetters) {
  PutIssue("1997_01", "01/1997", {{"alt", "L\xF6tkolben und \xD6l"}});
  PutIssue("1997_02", "02/1997", {{"neu", "Lotkolben, a"}, {"neuer", "Stra\xDF" "e"}});
  memory.MakeDirectory("bilder");
  memory.PutFile("bilder/readme.txt", "no issue");
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex index = ReadSiteIndex(memory);
  EXPECT_NE(index.head.find("\"format\":2,"), std::string::npos);
  EXPECT_NE(index.head.find("\"ads\":3,"), std::string::npos);
  EXPECT_EQ(index.words.at("lotkolben"), (std::vector<std::uint32_t>{0, 2}));  // 1997_02 first
  EXPECT_EQ(index.words.at("strasse"), std::vector<std::uint32_t>{1});
  EXPECT_EQ(index.keyOfWord.at("lotkolben"), "lo");
  EXPECT_EQ(index.keyOfWord.at("ol"), "ol");
  EXPECT_EQ(index.keyOfWord.at("a"), "a");  // a word shorter than a key is its own key
  EXPECT_EQ(index.keyOfWord.at("biete"), "bi");
  EXPECT_EQ(index.lists.find("[[\"1997_02/1.html#neu\",\"neu\",\"02/1997\",\"Biete\",\"Lotkolben, a\"]"), 0u);
  EXPECT_NE(index.lists.find("\"1997_01/1.html#alt\",\"alt\",\"01/1997\""), std::string::npos);
}

TEST_F(SearchIndexTest, KeyOfAFoldedWordCountsCharactersNotBytes) {
  PutIssue("1997_01", "01/1997", {{"t", "\xD8re \xE6" "b"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex index = ReadSiteIndex(memory);
  EXPECT_EQ(index.keyOfWord.at("\xC3\xB8re"), "\xC3\xB8r");
  EXPECT_EQ(index.keyOfWord.at("\xC3\xA6" "b"), "\xC3\xA6" "b");
  EXPECT_TRUE(memory.HasFile("suche/" + index.build + "/c3b872.bin"));
}

TEST_F(SearchIndexTest, AdListsHoldFiveHundredAdsEach) {
  std::vector<std::pair<std::string, std::string>> ads;
  for (int i = 0; i < 1001; ++i) ads.emplace_back("t" + std::to_string(i), "gemeinsam");
  PutIssue("1997_01", "01/1997", ads);
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex index = ReadSiteIndex(memory);
  EXPECT_EQ(index.words.at("gemeinsam").size(), 1001u);
  for (const char* list : {"0.json", "1.json", "2.json"}) {
    EXPECT_TRUE(memory.HasFile("suche/" + index.build + "/" + list)) << list;
  }
  EXPECT_FALSE(memory.HasFile("suche/" + index.build + "/3.json"));
  EXPECT_EQ(memory.FileBytes("suche/" + index.build + "/2.json").find("[[\"1997_01/1001.html#t1000\""), 0u);
}

// An issue converted again brings its new word file; the next build holds its new entries only, and
// the build before is gone.
TEST_F(SearchIndexTest, IssueConvertedAgainReplacesItsEntries) {
  PutIssue("1997_01", "01/1997", {{"alt", "Diskette"}});
  PutIssue("1997_02", "02/1997", {{"andere", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::string firstBuild = ReadSiteIndex(memory).build;
  PutIssue("1997_01", "01/1997", {{"neu", "Festplatte"}});
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex index = ReadSiteIndex(memory);
  EXPECT_NE(index.build, firstBuild);
  EXPECT_EQ(index.words.at("diskette"), std::vector<std::uint32_t>{0});
  EXPECT_EQ(index.words.at("festplatte"), std::vector<std::uint32_t>{1});
  EXPECT_EQ(index.words.count("alt"), 0u);
  EXPECT_EQ(Listing("suche"), (std::vector<std::string>{index.build, "index.json"}));

  // Nothing changed: the same build, left as it is.
  ASSERT_TRUE(Build(problem)) << problem;
  EXPECT_EQ(ReadSiteIndex(memory).build, index.build);
}

// A build that fails at any step leaves the old index whole and nothing of its own.
TEST_F(SearchIndexTest, FailedBuildLeavesTheOldIndex) {
  PutIssue("1997_01", "01/1997", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex old = ReadSiteIndex(memory);
  const std::vector<std::string> oldBuild = Listing("suche/" + old.build);
  PutIssue("1997_01", "01/1997", {{"neu", "Festplatte"}});

  struct Case {
    const char* name;
    FaultOp op;
    std::string pattern;
    std::int64_t nth;
  };
  const std::vector<Case> cases = {
      {"the build folder cannot be made", FaultOp::MakeDirectory, "suche/*", 1},
      {"a part cannot be created", FaultOp::Create, "suche/*/*.bin", 2},
      {"an ad list cannot be written", FaultOp::Write, "suche/*/0.json", 1},
      {"a part cannot be synced", FaultOp::Sync, "suche/*/*.bin", 1},
      {"the head's copy cannot be written", FaultOp::Write, "suche/index.json.tmp*", 1},
      {"the head's copy cannot be renamed", FaultOp::Rename, "suche/index.json*", 1},
      {"an issue's word file cannot be read", FaultOp::Read, "1997_01/suche.dat", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty.ClearRules();
    faulty.FailNth(c.op, c.pattern, c.nth, EIO);
    EXPECT_FALSE(Build(problem));
    EXPECT_NE(problem.find("der bisherige Suchindex bleibt"), std::string::npos) << problem;
    EXPECT_EQ(memory.FileBytes("suche/index.json"), old.head);
    EXPECT_EQ(Listing("suche"), (std::vector<std::string>{old.build, "index.json"}));
    EXPECT_EQ(Listing("suche/" + old.build), oldBuild);
  }
  faulty.ClearRules();
  ASSERT_TRUE(Build(problem)) << problem;
  EXPECT_EQ(ReadSiteIndex(memory).words.count("festplatte"), 1u);
}

TEST_F(SearchIndexTest, WordFileOfAnotherLayoutKeepsTheOldIndex) {
  PutIssue("1997_01", "01/1997", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::string head = memory.FileBytes("suche/index.json");
  memory.MakeDirectory("1997_02");
  memory.PutFile("1997_02/suche.dat", "kleinweb-suche 2\n\x05" "ab");
  EXPECT_FALSE(Build(problem));
  EXPECT_NE(problem.find("1997_02/suche.dat"), std::string::npos) << problem;
  EXPECT_EQ(memory.FileBytes("suche/index.json"), head);
}

// What a killed build left (a folder index.json does not name, a copy of index.json) goes with the
// next build; the index it names stays until the new one has replaced it.
TEST_F(SearchIndexTest, LeftoversOfAKilledBuildAreRemoved) {
  PutIssue("1997_01", "01/1997", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  memory.MakeDirectory("suche/00000000deadbeef");
  memory.PutFile("suche/00000000deadbeef/6c6f.bin", "half");
  memory.PutFile("suche/index.json.tmp0", "{");
  PutIssue("1997_01", "01/1997", {{"neu", "Festplatte"}});
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadIndex index = ReadSiteIndex(memory);
  EXPECT_EQ(Listing("suche"), (std::vector<std::string>{index.build, "index.json"}));
}

TEST_F(SearchIndexTest, SomethingElseNamedSucheIsLeftAlone) {
  memory.PutFile("suche", "a file");
  PutIssue("1997_01", "01/1997", {{"alt", "Diskette"}});
  std::string problem;
  EXPECT_FALSE(Build(problem));
  EXPECT_EQ(memory.FileBytes("suche"), "a file");
}

}  // namespace
}  // namespace kleinweb

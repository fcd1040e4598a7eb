#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/working_directory.h"
#include "site/search/ad_set.h"
#include "site/search/search_beginnings.h"
#include "site/search/search_head.h"
#include "site/search/search_index.h"
#include "site/search/search_segment.h"
#include "site/search/search_words.h"
#include "support/temp_dir.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

std::vector<std::string> Keys(std::string_view latin1) {
  std::vector<std::string> keys;
  AppendFoldedWords(keys, latin1);
  return keys;
}

// Keys are folded as the search script folds a query word; everything that is no letter or digit of
// ISO-8859-1 separates words.
TEST(SearchWords, KeysFoldedAsTheSearchFoldsAQuery) {
  struct Case {
    const char* name;
    std::string latin1;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"case and umlauts", "L\xF6tkolben L\xD6TKOLBEN lotkolben", {"lotkolben", "lotkolben", "lotkolben"}},
      {"oe ae ue spellings join like umlauts",
       "Roehren R\xF6hren MAERKTE Gr\xFC"
       "n gruen",
       {"rohren", "rohren", "markte", "grun", "grun"}},
      {"pairs join from left to right", "aee oee uue", {"ae", "oe", "uu"}},
      {"sharp s both ways",
       "Stra\xDF"
       "e STRASSE",
       {"strasse", "strasse"}},
      {"accents",
       "Cr\xE8me Fa\xE7"
       "ade \xD1"
       "and\xFA \xFF",
       {"creme", "facade", "nandu", "y"}},
      {"letters without marks keep their form",
       "\xC6ther \xD8re \xDEorn",
       {"\xC3\xA6ther", "\xC3\xB8re", "\xC3\xBEorn"}},
      {"digits and signs", "TO-220, 7805_7812 a.b", {"to", "220", "7805", "7812", "a", "b"}},
      {"times and divided separate",
       "3\xD7"
       "4\xF7"
       "2",
       {"3", "4", "2"}},
      {"micro and superscripts are letters and digits",
       "10\xB5"
       "F m\xB2",
       {"10\xC2\xB5"
        "f",
        "m\xC2\xB2"}},
      {"control bytes and bytes 128 to 159 separate",
       "a\x01"
       "b\x85"
       "c\td",
       {"a", "b", "c", "d"}},
      {"nothing to find", " ,.-!? ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Keys(c.latin1), c.keys);
  }
}

TEST(SearchWords, MemoTextRunsBlanksTogetherAndEndsBehindAWord) {
  struct Case {
    const char* name;
    std::string latin1;
    std::size_t length;
    std::string text;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"short, blanks and lines run together", "  eins\r\n\nzwei \t drei ", 400, "eins zwei drei", false},
      {"umlauts as UTF-8", "L\xF6tkolben", 400, "L\xC3\xB6tkolben", false},
      {"exactly the length stays whole", "abc def", 7, "abc def", false},
      {"longer: cut behind the last whole word", "abc def ghi", 9, "abc def", true},
      {"cut at a blank keeps the word before", "abc def ghi", 7, "abc def", true},
      {"one long word cut where it stands", std::string(20, 'x'), 8, std::string(8, 'x'), true},
      {"an umlaut counts one character", "abc d\xF6" "f ghi", 7, "abc d\xC3\xB6" "f", true},
      {"cut inside a word behind an umlaut", "L\xF6tkolben Zange", 12, "L\xC3\xB6tkolben", true},
      {"dropped bytes count nothing", "ab\x01\x85" "cd\x7F ef", 7, "abcd ef", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(MemoText(c.latin1, c.length, text), c.cut);
    EXPECT_EQ(text, c.text);
  }
}

SearchAdFacts Facts(std::string place, char type, std::string_view title, std::string_view memo,
                    std::string_view category = "Halbleiter", std::string_view main = "Bauteile") {
  SearchAdFacts facts;
  facts.number = "0101-" + place;
  facts.place = "1.html#" + facts.number;
  facts.type = type;
  facts.title = title;
  facts.mainCategory = main;
  facts.categoryCode = "0101";
  facts.categoryText = category;
  facts.memoPlain = memo;
  return facts;
}

// One ad as it reads back from a word file: the entry, and the keys and shown forms of its words.
struct ReadAd {
  SearchEntry entry;
  std::array<std::vector<std::string>, 3> keys;
  std::array<std::vector<std::string>, 3> shown;
};

std::string WordFile(const std::vector<SearchAdFacts>& ads) {
  WordFileWriter writer;
  std::string file = writer.Head("1997", "01", "01/1997");
  for (const SearchAdFacts& ad : ads) writer.AppendEntry(file, ad);
  return file + writer.End();
}

std::vector<ReadAd> ReadBack(const std::string& file) {
  std::vector<ReadAd> ads;
  WordFileReader reader{std::string_view(file)};
  WordFileReader::Issue issue;
  WordFileEnd end;
  EXPECT_TRUE(reader.Start(issue, end));
  ReadAd ad;
  while (reader.Next(ad.entry)) {
    for (std::size_t field = 0; field < 3; ++field) {
      ad.keys[field].clear();
      ad.shown[field].clear();
      for (const std::uint32_t word : ad.entry.words[field]) {
        ad.keys[field].push_back(reader.Words().at(word).key);
        ad.shown[field].push_back(reader.Words().at(word).shown);
      }
    }
    ads.push_back(ad);
  }
  EXPECT_FALSE(reader.Broken());
  return ads;
}

// A word counts in the first field that holds it, once; the category field holds the ad's number too.
TEST(SearchWords, EntryHoldsEachWordOnceInItsFirstField) {
  const std::vector<ReadAd> ads = ReadBack(WordFile({
      Facts("007", 'B', "L\xF6tkolben Regler",
            "Regler und Bauteile, 5 St\xFC"
            "ck und L\xD6TKOLBEN"),
      Facts("008", '\0', "Regler", ""),
  }));
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(ads[0].keys[TitleWords], (std::vector<std::string>{"lotkolben", "regler"}));
  EXPECT_EQ(ads[0].keys[CategoryWords], (std::vector<std::string>{"bauteile", "halbleiter", "0101", "007"}));
  EXPECT_EQ(ads[0].keys[MemoWords], (std::vector<std::string>{"und", "5", "stuck"}));
  EXPECT_EQ(ads[0].shown[TitleWords], (std::vector<std::string>{"l\xC3\xB6tkolben", ""}));  // "" as its key
  EXPECT_EQ(ads[0].shown[MemoWords][2],
            "st\xC3\xBC"
            "ck");
  EXPECT_EQ(ads[0].entry.type, 'B');
  EXPECT_EQ(ads[1].keys[TitleWords], std::vector<std::string>{"regler"});
  EXPECT_EQ(ads[1].entry.type, 'X');  // no type of the five
}

// Many words with long shared beginnings, past the writer's first table size: each stays one word
// with one number, and the second ad finds the first ad's words again.
TEST(SearchWords, ManyLongWordsKeepTheirNumbers) {
  std::string memo, reversed;
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string word = "bauteilekiste";
    for (int n = i; n > 0; n /= 10) word += static_cast<char>('k' + n % 10);
    keys.push_back(word);
    memo += word + " ";
    reversed = word + " " + reversed;
  }
  const std::vector<ReadAd> ads =
      ReadBack(WordFile({Facts("001", 'A', "", memo), Facts("002", 'A', "", reversed + memo)}));
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(ads[0].keys[MemoWords], keys);
  std::reverse(keys.begin(), keys.end());
  EXPECT_EQ(ads[1].keys[MemoWords], keys);
  std::vector<std::uint32_t> numbers = ads[1].entry.words[MemoWords];
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  EXPECT_EQ(numbers.size(), 3000u);
}

// The entry of an ad whose memo's plain text comes in pieces cut at `cuts`.
std::string EntryInPieces(const SearchAdFacts& facts, const std::vector<std::size_t>& cuts) {
  WordFileWriter writer;
  std::string file = writer.Head("1997", "01", "01/1997");
  writer.BeginEntry(facts);
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    const std::size_t to = std::min(cut, facts.memoPlain.size());
    writer.AppendMemoPiece(facts.memoPlain.substr(from, to - from));
    from = to;
  }
  writer.AppendMemoPiece(facts.memoPlain.substr(from));
  writer.EndEntry(file);
  return file + writer.End();
}

// A memo given in pieces gives the entry of the memo given whole, wherever the pieces are cut: inside
// a word, between "a" and the "e" it joins, inside a blank run the memo text runs together, in empty
// pieces; and the memo text is the same when the memo goes on far beyond what it shows.
TEST(SearchWords, MemoInPiecesGivesTheWholeMemosEntry) {
  const std::vector<std::string> memos = {
      "Lo\xF6tkolben MAERKTE  Stra\xDF"
      "e\n\n  gruen Roehren, L\xD6TKOLBEN 7805 \x01x\x85y",
      std::string(700, ' ') + "Anfang " + std::string(30, '\x02') + "und " + std::string(3000, 'w') + " Ende",
      std::string(5000, ' ') + "Anfang " + std::string(300, '\x02') + "und " + std::string(3000, 'w') +
          " Ende",
      [] {
        std::string memo;
        for (int i = 0; i < 300; ++i) memo += "Wort" + std::to_string(i % 37) + (i % 5 == 0 ? "\n" : "  ");
        return memo;
      }(),
      [] {
        std::string memo;
        for (int i = 0; i < 900; ++i) memo += "Wort" + std::to_string(i % 37) + (i % 5 == 0 ? "\n" : "  ");
        return memo;
      }(),
  };
  for (const std::string& memo : memos) {
    const SearchAdFacts facts = Facts("001", 'B', "Regler", memo);
    const std::string whole = WordFile({facts});
    const std::size_t step = memo.size() > 200 ? 7 : 1;
    for (std::size_t cut = 0; cut <= memo.size(); cut += step) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(memo.size()));
      ASSERT_EQ(EntryInPieces(facts, {cut}), whole);
      ASSERT_EQ(EntryInPieces(facts, {cut, cut, std::min(cut + 1, memo.size())}), whole);
    }
    std::vector<std::size_t> bytes;  // every byte a piece of its own
    for (std::size_t cut = 1; cut < memo.size(); ++cut) bytes.push_back(cut);
    EXPECT_EQ(EntryInPieces(facts, bytes), whole);
  }
}

// An ad lists its first MemoWordsPerAd distinct memo words, in order, words it holds again not
// counted; a memo word of more than MemoWordLength letters is none, in one piece or cut over several.
TEST(SearchWords, MemoWordsOfAnAdAreBounded) {
  std::string memo = "anfang ";
  for (std::size_t i = 0; i + 2 < MemoWordsPerAd; ++i) memo += "w" + std::to_string(i) + " anfang ";
  memo += "zuletzt danach";
  std::vector<ReadAd> ads = ReadBack(WordFile({Facts("001", 'B', "", memo)}));
  ASSERT_EQ(ads.size(), 1u);
  ASSERT_EQ(ads[0].keys[MemoWords].size(), MemoWordsPerAd);
  EXPECT_EQ(ads[0].keys[MemoWords].front(), "anfang");
  EXPECT_EQ(ads[0].keys[MemoWords].back(), "zuletzt");

  const std::string longest(MemoWordLength, 'k'), tooLong(MemoWordLength + 1, 'l');
  const std::string words = "vor " + tooLong + " " + longest + " " + tooLong + "x nach";
  const SearchAdFacts facts = Facts("002", 'B', "", words);
  const std::string whole = WordFile({facts});
  ads = ReadBack(whole);
  ASSERT_EQ(ads.size(), 1u);
  EXPECT_EQ(ads[0].keys[MemoWords], (std::vector<std::string>{"vor", longest, "nach"}));
  for (const std::size_t cut : {std::size_t{5}, std::size_t{60}, words.size() - 8}) {
    EXPECT_EQ(EntryInPieces(facts, {cut, cut + 1, cut + 40}), whole) << cut;
  }
}

TEST(SearchWords, WordFileReadsBackAndRefusesWhatItDidNotWrite) {
  const std::string longMemo(500, 'y');
  const std::vector<SearchAdFacts> written = {
      Facts("001", 'B', "Titel \"eins\"", "a b"),
      Facts("002", 'S', "", longMemo),
      Facts("003", 'S', "neu", "b a neu", "Andere", "Messen"),
  };
  const std::string file = WordFile(written);
  const std::vector<ReadAd> ads = ReadBack(file);
  ASSERT_EQ(ads.size(), 3u);
  for (std::size_t at = 0; at < ads.size(); ++at) {
    const SearchEntry& entry = ads[at].entry;
    EXPECT_EQ(entry.place, written[at].place);
    EXPECT_EQ(entry.number, written[at].number);
    EXPECT_EQ(entry.type, written[at].type);
    EXPECT_EQ(entry.categoryCode, "0101");
    EXPECT_EQ(entry.memoCut, at == 1);
  }
  EXPECT_EQ(ads[0].entry.title, "Titel \"eins\"");
  EXPECT_EQ(ads[2].entry.mainCategory + "|" + ads[2].entry.categoryText, "Messen|Andere");
  EXPECT_EQ(ads[1].entry.memo, std::string(MemoTextLength, 'y'));
  // A word seen before comes back by its number: its text is in the file once.
  const std::string halbleiter = "\x0Ahalbleiter";
  EXPECT_EQ(file.find(halbleiter, file.find(halbleiter) + 1), std::string::npos);

  // Cut anywhere or changed in any byte, the file is no word file: refused at the start or broken
  // when read to its end.
  auto accepted = [](const std::string& bytes) {
    WordFileReader reader{std::string_view(bytes)};
    WordFileReader::Issue issue;
    WordFileEnd end;
    if (!reader.Start(issue, end)) return false;
    SearchEntry entry;
    while (reader.Next(entry)) {
    }
    return !reader.Broken();
  };
  EXPECT_TRUE(accepted(file));
  for (std::size_t at = 0; at < file.size(); ++at) {
    EXPECT_FALSE(accepted(file.substr(0, at))) << at;
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(accepted(changed)) << at;
  }
}

// Read from a file a piece at a time, a word file of many ads reads as from memory.
TEST(SearchWords, WordFileReadsFromAFileInPieces) {
  std::vector<std::string> memos;
  for (int i = 0; i < 3000; ++i) {
    std::string memo = "Wort" + std::to_string(i);
    for (int k = 0; k < i % 100; ++k) memo += " w" + std::to_string(i) + "x" + std::to_string(k);
    memos.push_back(memo);
  }
  std::vector<SearchAdFacts> facts;
  for (int i = 0; i < 3000; ++i) facts.push_back(Facts(std::to_string(i), "AFIBS"[i % 5], "Titel", memos[i]));
  const std::string bytes = WordFile(facts);
  ASSERT_GT(bytes.size(), 3u * 256 * 1024);  // several of the pieces the reader takes
  MemoryFileSystem memory;
  memory.PutFile("w.dat", bytes);
  ByteFile file;
  ASSERT_TRUE(file.Open(memory, "w.dat", OpenMode::Read).IsOk());
  WordFileReader reader(file, static_cast<std::int64_t>(bytes.size()));
  WordFileReader::Issue issue;
  WordFileEnd end;
  ASSERT_TRUE(reader.Start(issue, end));
  const std::vector<ReadAd> expected = ReadBack(bytes);
  SearchEntry entry;
  std::size_t count = 0;
  while (reader.Next(entry)) {
    ASSERT_LT(count, expected.size());
    EXPECT_EQ(entry.memo, expected[count].entry.memo);
    EXPECT_EQ(entry.words, expected[count].entry.words);
    ++count;
  }
  EXPECT_FALSE(reader.Broken());
  EXPECT_EQ(count, 3000u);
  EXPECT_EQ(end.types, (std::array<std::uint32_t, SearchTypes>{600, 600, 600, 600, 600, 0}));
}

TEST(AdSets, TextsReadBackAsTheSetsWritten) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ads;  // in the order added
    std::uint32_t segment;           // ads in the segment
    char kind;                       // 'r' or 'b', 0 for empty
  };
  std::vector<std::uint32_t> dense, sparse, ranges;
  for (std::uint32_t ad = 0; ad < 3000; ad += 2) dense.push_back(ad);
  for (std::uint32_t ad = 1; ad < 3000; ad += 300) sparse.push_back(ad);
  for (std::uint32_t ad = 100; ad < 2900; ++ad) ranges.push_back(ad);
  const std::vector<Case> cases = {
      {"empty", {}, 10, 0},
      {"one ad, shorter as a bitmap", {0}, 10, 'b'},
      {"a far ad", {4000000}, 4000001, 'r'},
      {"sparse", sparse, 3000, 'r'},
      {"one range", ranges, 3000, 'r'},
      {"dense: held and written as a bitmap", dense, 3000, 'b'},
  };
  for (const bool reversed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? ", places reversed" : ""));
      // Each ad written at its place: the same, or counted from the end.
      std::vector<std::uint32_t> place(c.segment);
      for (std::uint32_t ad = 0; ad < c.segment; ++ad) place[ad] = reversed ? c.segment - 1 - ad : ad;
      AdSet set;
      for (const std::uint32_t ad : c.ads) set.Add(ad, c.segment);
      std::string text;
      AdSet::Scratch scratch;
      set.AppendText(text, place, scratch);
      EXPECT_TRUE(set.Empty());
      if (!reversed) {
        EXPECT_EQ(text.empty() ? 0 : text[0], c.kind) << text;
      }
      std::vector<std::uint32_t> expected, read;
      for (const std::uint32_t ad : c.ads) expected.push_back(place[ad]);
      std::sort(expected.begin(), expected.end());
      ASSERT_TRUE(ReadAdSetText(text, read));
      EXPECT_EQ(read, expected);
    }
  }
  std::vector<std::uint32_t> read;
  EXPECT_FALSE(ReadAdSetText("x", read));
  EXPECT_FALSE(ReadAdSetText("rg", read));  // a number without its end
}

// ---- The index of a site ----------------------------------------------------------------------------

// The string literals of a JSON text, in order (the index's texts escape only quotes, backslashes and
// control bytes).
std::vector<std::string> Strings(const std::string& json) {
  std::vector<std::string> strings;
  for (std::size_t at = 0; at < json.size(); ++at) {
    if (json[at] != '"') continue;
    std::string text;
    for (++at; json[at] != '"'; ++at) {
      if (json[at] == '\\') ++at;
      text += json[at];
    }
    strings.push_back(text);
  }
  return strings;
}

// The strings of the array behind `"field":[` in `json`.
std::vector<std::string> FieldStrings(const std::string& json, const std::string& field) {
  const std::size_t start = json.find("\"" + field + "\":[");
  if (start == std::string::npos) return {};
  const std::size_t end = json.find(']', start);
  return Strings(json.substr(start + field.size() + 3, end - start - field.size() - 3));
}

struct WordAds {
  std::string shown;
  std::array<std::vector<std::uint32_t>, 3> fields;
};

// What the search script reads of one segment.
struct ReadSegment {
  HeadSegment head;
  std::string meta;
  std::map<std::string, WordAds> words;
  std::map<std::string, std::vector<std::string>> inner;  // piece: keys
};

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

std::vector<ReadSegment> ReadIndex(MemoryFileSystem& memory) {
  std::vector<ReadSegment> segments;
  const std::optional<SearchHead> head = ReadSearchHead(memory.FileBytes("suche/index.json"));
  EXPECT_TRUE(head.has_value());
  if (!head) return segments;
  for (const HeadSegment& segment : head->segments) {
    ReadSegment read;
    read.head = segment;
    const std::string dir = "suche/" + segment.dir + "/";
    read.meta = memory.FileBytes(dir + "meta.json");
    const std::vector<std::string> parts = FieldStrings(read.meta, "parts");
    for (std::size_t part = 0; part < parts.size(); ++part) {
      const std::vector<std::string> strings =
          Strings(memory.FileBytes(dir + "w" + std::to_string(part) + ".json"));
      EXPECT_EQ(strings.size() % 5, 0u);
      EXPECT_EQ(strings.at(0), parts[part]);
      for (std::size_t at = 0; at + 5 <= strings.size(); at += 5) {
        WordAds& ads = read.words[strings[at]];
        ads.shown = strings[at + 1];
        for (std::size_t field = 0; field < 3; ++field)
          EXPECT_TRUE(ReadAdSetText(strings[at + 2 + field], ads.fields[field]));
      }
    }
    for (const std::string& piece : FieldStrings(read.meta, "inner")) {
      read.inner[piece] = Strings(memory.FileBytes(dir + "i" + Hex(piece) + ".json"));
    }
    segments.push_back(std::move(read));
  }
  return segments;
}

struct Ad {
  std::string title;
  std::string memo;
  char type = 'B';
  std::string category = "Halbleiter";
};

class SearchIndexTest : public ::testing::Test {
 protected:
  // A word file as a run leaves it beside the issue's pages.
  void PutIssue(const std::string& directory, const std::vector<Ad>& ads, const std::string& salt = "") {
    WordFileWriter writer;
    const std::string year = directory.substr(0, 4), month = directory.substr(5, 2);
    std::string file = writer.Head(year, month, month + "/" + year);
    for (std::size_t at = 0; at < ads.size(); ++at) {
      char number[24];
      std::snprintf(number, sizeof number, "%03zu", at + 1);
      const std::string memo = ads[at].memo + salt;
      writer.AppendEntry(file, Facts(number, ads[at].type, ads[at].title, memo, ads[at].category));
    }
    file += writer.End();
    memory.MakeDirectory(directory);
    memory.PutFile(directory + "/" + std::string(IssueWordFileName), file);
  }

  bool Build(std::string& problem, SearchIndexFigures* figures = nullptr) {
    const Status built = BuildSearchIndex(faulty, figures);
    problem = built.IsOk() ? std::string() : built.Describe();
    return built.IsOk();
  }

  std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    memory.ListDirectory(directory, names);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every file of the index with its bytes.
  std::map<std::string, std::string> IndexFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& name : Listing("suche")) {
      if (name == "index.json") {
        files[name] = memory.FileBytes("suche/" + name);
        continue;
      }
      for (const std::string& file : Listing("suche/" + name)) {
        files[name + "/" + file] = memory.FileBytes("suche/" + name + "/" + file);
      }
    }
    return files;
  }

  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
};

// Ads are numbered per segment: issues newest first, in each the types A F I B S X, in each type the
// order of the pages.
TEST_F(SearchIndexTest, AdsNumberedByIssueThenTypeThenPage) {
  PutIssue("1997_01", {{"alt", "L\xF6tkolben und \xD6l", 'S'}});
  PutIssue("1997_02", {{"neu", "L\xF6tkolben, a", 'S'},
                       {"zweite",
                        "Stra\xDF"
                        "e",
                        'A'},
                       {"dritte", "loetkolben", 'S'}});
  memory.MakeDirectory("bilder");
  memory.PutFile("bilder/readme.txt", "no issue");
  std::string problem;
  SearchIndexFigures figures;
  ASSERT_TRUE(Build(problem, &figures)) << problem;
  EXPECT_EQ(figures.issues, 2u);
  EXPECT_EQ(figures.ads, 4u);
  const std::vector<ReadSegment> index = ReadIndex(memory);
  ASSERT_EQ(index.size(), 1u);
  const ReadSegment& segment = index[0];
  ASSERT_EQ(segment.head.issues.size(), 2u);
  EXPECT_EQ(segment.head.issues[0].dir, "1997_02");
  EXPECT_EQ(segment.head.issues[0].shown, "02/1997");
  EXPECT_EQ(segment.head.issues[0].types, (std::array<std::uint32_t, SearchTypes>{1, 0, 0, 0, 2, 0}));
  // 1997_02: A "zweite" 0, S "neu" 1, S "dritte" 2; 1997_01: S "alt" 3.
  EXPECT_EQ(segment.words.at("lotkolben").fields[MemoWords], (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(segment.words.at("lotkolben").shown, "l\xC3\xB6tkolben");
  EXPECT_EQ(segment.words.at("strasse").fields[MemoWords], std::vector<std::uint32_t>{0});
  EXPECT_EQ(segment.words.at("zweite").fields[TitleWords], std::vector<std::uint32_t>{0});
  EXPECT_EQ(segment.words.at("halbleiter").fields[CategoryWords], (std::vector<std::uint32_t>{0, 1, 2, 3}));
  const std::string dir = "suche/" + segment.head.dir + "/";
  EXPECT_EQ(memory.FileBytes(dir + "a0-S0.json"),
            "[[\"1.html#0101-001\",\"0101-001\",\"neu\",0,\"L\xC3\xB6tkolben, a\",0],\n"
            "[\"1.html#0101-003\",\"0101-003\",\"dritte\",0,\"loetkolben\",0]]\n");
  EXPECT_TRUE(memory.HasFile(dir + "a0-A0.json"));
  EXPECT_TRUE(memory.HasFile(dir + "a1-S0.json"));
  EXPECT_NE(segment.meta.find("\"runs\":[[[1,0]],[],[],[],[[2,0]],[],[],[],[],[],[[1,0]],[]]"),
            std::string::npos)
      << segment.meta;
  // Nothing a browser never reads stays beside the pages.
  EXPECT_FALSE(memory.HasFile("1997_01/suche.dat"));
  EXPECT_TRUE(memory.HasFile(".kleinweb/suche/1997_01.dat"));
}

TEST_F(SearchIndexTest, HitDataComesInChunksOfEightPerIssueAndType) {
  std::vector<Ad> ads;
  for (int i = 0; i < 17; ++i) ads.push_back({"t" + std::to_string(i), "gemeinsam", i % 2 ? 'F' : 'B'});
  PutIssue("1997_01", ads);
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::vector<ReadSegment> index = ReadIndex(memory);
  const std::string dir = "suche/" + index.at(0).head.dir + "/";
  // 9 ads of type B, 8 of type F.
  EXPECT_EQ(Strings(memory.FileBytes(dir + "a0-B1.json")),
            (std::vector<std::string>{"1.html#0101-017", "0101-017", "t16", "gemeinsam"}));
  EXPECT_EQ(Strings(memory.FileBytes(dir + "a0-F0.json")).size(), 8u * 4);
  EXPECT_FALSE(memory.HasFile(dir + "a0-F1.json"));
  EXPECT_EQ(index[0].words.at("gemeinsam").fields[MemoWords].size(), 17u);
}

TEST_F(SearchIndexTest, InnerFilesFindTheKeysThatHoldAPiece) {
  PutIssue("1997_01", {{"Suche Drehkondensator", "Elektrolytkondensatoren"}, {"Kondensator", "ko"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadSegment segment = ReadIndex(memory).at(0);
  // At their start keys are found by the word parts; inside, by the piece's file.
  EXPECT_EQ(segment.inner.at("ko"), (std::vector<std::string>{"drehkondensator", "elektrolytkondensatoren"}));
  // A piece must leave four characters to the key's end: "ator" does, "tor" does not.
  EXPECT_EQ(segment.inner.at("at"),
            (std::vector<std::string>{"drehkondensator", "elektrolytkondensatoren", "kondensator"}));
  EXPECT_EQ(segment.inner.at("to"), std::vector<std::string>{"elektrolytkondensatoren"});
}

TEST_F(SearchIndexTest, WordPartsSplitWhereTheyGrowLarge) {
  std::vector<Ad> ads;
  for (int i = 0; i < 3000; ++i) ads.push_back({"wort" + std::to_string(i), "gemeinsam"});
  PutIssue("1997_01", ads);
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const ReadSegment segment = ReadIndex(memory).at(0);
  const std::vector<std::string> parts = FieldStrings(segment.meta, "parts");
  EXPECT_GT(parts.size(), 3u);
  EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
  // The titles, the ad numbers, "gemeinsam", "0101", "halbleiter" and "bauteile".
  EXPECT_EQ(segment.words.size(), 3000u + 3000 + 4);
  const std::string dir = "suche/" + segment.head.dir + "/";
  // A part closes at 2 KB: each stays within that and one word's entry (here short).
  for (std::size_t part = 0; part + 1 < parts.size(); ++part) {
    EXPECT_LT(memory.FileBytes(dir + "w" + std::to_string(part) + ".json").size(), 2u * 1024 + 256) << part;
  }
}

// On the host's disk a build writes its files on lanes of their own and, with processors to spare,
// adds the words on a thread of its own: the index is the one built in memory, file for file.
TEST_F(SearchIndexTest, BuildOnTheHostDiskMakesTheSameIndex) {
  using testing_support::TempDir;
  for (int issue = 0; issue < 3; ++issue) {
    std::vector<Ad> ads;
    for (int i = 0; i < 500 + 70 * issue; ++i) {
      ads.push_back({"Titel " + std::to_string(i % 11) + " Nr" + std::to_string(i),
                     "Text mit Wort" + std::to_string(i * (issue + 1)) + " und Kondensator", "AFIBS"[i % 5],
                     i % 3 == 0 ? "Halbleiter" : "R\xF6hren"});
    }
    PutIssue("1997_0" + std::to_string(issue + 1), ads);
  }
  TempDir site;
  for (const std::string& dir : Listing("")) {
    std::filesystem::create_directory(site / dir);
    std::ofstream(site / (dir + "/" + std::string(IssueWordFileName)), std::ios::binary)
        << memory.FileBytes(dir + "/" + std::string(IssueWordFileName));
  }
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::map<std::string, std::string> inMemory = IndexFiles();

  const std::string before = CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(site.Path().string()).IsOk());
  const Status built = BuildSearchIndex(HostFileSystem());
  ASSERT_TRUE(ChangeDirectory(before).IsOk());
  ASSERT_TRUE(built.IsOk()) << built.Describe();
  std::map<std::string, std::string> onDisk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site / "suche")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    onDisk[std::filesystem::relative(entry.path(), site / "suche").generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_GT(inMemory.size(), 100u);
  EXPECT_TRUE(onDisk == inMemory) << onDisk.size() << " files on disk, " << inMemory.size() << " in memory";
}

// Memory running out while a segment is built on the host's disk, where the words may be added by a
// thread of their own beside the hits, reaches the caller as std::bad_alloc, whichever side ran out.
TEST_F(SearchIndexTest, MemoryRunningOutInASegmentBuildReachesTheCaller) {
  // The host's files, but the word file's reads past its end run out of memory.
  class OutOfMemoryFiles : public FaultyFileSystem {
   public:
    OutOfMemoryFiles() : FaultyFileSystem(HostFileSystem()) {}
    bool IsHostDisk() const override { return true; }
    Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override {
      // The first open reads the word file's end, the ones after it read the file whole.
      if (path.ends_with(".dat") && opens_.fetch_add(1) > 0) throw std::bad_alloc();
      return FaultyFileSystem::Open(path, mode, file);
    }

   private:
    std::atomic<int> opens_{0};
  };
  using testing_support::TempDir;
  PutIssue("1997_01", {{"Titel", "Text mit Kondensator", 'A', "Halbleiter"}});
  TempDir site;
  const std::string wordFile = site / "1997_01.dat";
  std::ofstream(wordFile, std::ios::binary) << memory.FileBytes("1997_01/" + std::string(IssueWordFileName));
  std::filesystem::create_directory(site / "S");
  OutOfMemoryFiles files;
  HeadSegment segment;
  EXPECT_THROW(BuildSegment(files, site / "S", {{"1997_01", wordFile}}, segment), std::bad_alloc);
}

// 24 issues, then a 25th, then one converted again: each step adds a segment and leaves every other
// file of the index with its name and bytes.
TEST_F(SearchIndexTest, NewAndConvertedIssuesAddASegmentAndKeepTheOtherFiles) {
  std::vector<Ad> ads;
  for (int i = 0; i < 300; ++i) {
    ads.push_back({"Titel " + std::to_string(i % 7), "Text mit Wort" + std::to_string(i) + " und mehr",
                   "AFIBS"[i % 5]});
  }
  auto name = [](int issue) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d_%02d", 1998 + issue / 12, 1 + issue % 12);
    return std::string(text);
  };
  for (int issue = 0; issue < 24; ++issue) PutIssue(name(issue), ads);
  std::string problem;
  SearchIndexFigures figures;
  ASSERT_TRUE(Build(problem, &figures)) << problem;
  EXPECT_EQ(figures.segments, 1u);
  EXPECT_EQ(figures.written, figures.total);

  struct Step {
    const char* name;
    int issue;
    std::string salt;
  };
  for (const Step& step : {Step{"a 25th issue", 24, ""}, Step{"an issue converted again", 5, " anders"}}) {
    SCOPED_TRACE(step.name);
    const std::map<std::string, std::string> before = IndexFiles();
    PutIssue(name(step.issue), ads, step.salt);
    ASSERT_TRUE(Build(problem, &figures)) << problem;
    const std::map<std::string, std::string> after = IndexFiles();
    std::size_t changed = 0, total = 0;
    for (const auto& [file, bytes] : after) {
      total += bytes.size();
      const auto old = before.find(file);
      if (old == before.end() || old->second != bytes) {
        changed += bytes.size();
      }
    }
    for (const auto& [file, bytes] : before) {
      if (file != "index.json") {
        EXPECT_EQ(after.count(file), 1u) << file;  // nothing of the old segment goes
      }
    }
    EXPECT_EQ(changed, figures.written);
    EXPECT_EQ(total, figures.total);
    EXPECT_LE(changed * 10, total) << changed << " of " << total;
    EXPECT_EQ(figures.issues, 25u);
  }
  const std::optional<SearchHead> head = ReadSearchHead(memory.FileBytes("suche/index.json"));
  ASSERT_TRUE(head.has_value());
  ASSERT_EQ(head->segments.size(), 3u);
  EXPECT_EQ(head->segments[0].issues.at(0).dir, "1998_06");  // the issue converted again
  EXPECT_EQ(head->segments[1].issues.at(0).dir, "2000_01");  // the 25th
  const HeadSegment& first = head->segments[2];
  for (std::size_t at = 0; at < first.issues.size(); ++at)
    EXPECT_EQ(first.gone[at], first.issues[at].dir == "1998_06");
  EXPECT_NE(memory.FileBytes("suche/index.json").find("\"gone\":[18]"), std::string::npos);

  // Nothing changed: nothing written.
  ASSERT_TRUE(Build(problem, &figures)) << problem;
  EXPECT_EQ(figures.written, 0u);
}

// Issues converted one at a time: never more than 8 segments; past them the smallest are merged into
// the new one and the large ones keep their files.
TEST_F(SearchIndexTest, ManySegmentsMergeTheSmallest) {
  std::string problem;
  SearchIndexFigures figures;
  std::vector<Ad> big(40, Ad{"Titel", "Text"});
  PutIssue("1996_12", big);
  ASSERT_TRUE(Build(problem, &figures)) << problem;
  const std::string bigSegment = ReadIndex(memory).at(0).head.dir;
  for (int month = 1; month <= 12; ++month) {
    char dir[32];
    std::snprintf(dir, sizeof dir, "1997_%02d", month);
    PutIssue(dir, {{"Titel", "Text"}});
    ASSERT_TRUE(Build(problem, &figures)) << problem;
    EXPECT_EQ(figures.segments, std::min<std::size_t>(1 + static_cast<std::size_t>(month), 8));
    EXPECT_EQ(figures.issues, 1u + static_cast<std::size_t>(month));
    EXPECT_EQ(figures.ads, 40u + static_cast<std::size_t>(month));
    EXPECT_TRUE(memory.HasFile("suche/" + bigSegment + "/meta.json")) << month;  // the large one stays
    // Of the segments' files (the head, rewritten by every build, aside), no build writes a third.
    const std::size_t head = memory.FileBytes("suche/index.json").size();
    EXPECT_LT((figures.written - head) * 3, figures.total - head) << month;
  }
  // Removing an issue's directory takes it out of the index.
  memory.RemoveDirectory("1997_03");
  ASSERT_TRUE(Build(problem, &figures)) << problem;
  EXPECT_EQ(figures.issues, 12u);
}

// ---- Files of scores ----------------------------------------------------------------------------

// The ads of a set of a file of scores: as ReadAdSetText, or "g" and gaps.
std::vector<std::uint32_t> ScoreSetAds(const std::string& text) {
  std::vector<std::uint32_t> ads;
  if (text.empty() || text[0] != 'g') {
    EXPECT_TRUE(ReadAdSetText(text, ads)) << text;
    return ads;
  }
  static const std::string Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::uint64_t number = 0, shift = 0, next = 0;
  for (std::size_t at = 1; at < text.size(); ++at) {
    const std::size_t value = Digits.find(text[at]);
    number |= (value & 31) << shift;
    if (value & 32) {
      shift += 5;
      continue;
    }
    ads.push_back(static_cast<std::uint32_t>(next + number));
    next += number + 1;
    number = shift = 0;
  }
  return ads;
}

// The number behind `"name":` in `json`.
int JsonNumber(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\":");
  EXPECT_NE(at, std::string::npos) << name;
  return std::stoi(json.substr(at + name.size() + 3));
}

std::string StemOf(const std::string& key) {
  for (const std::string ending : {"nen", "en", "er", "e", "n", "s"}) {
    if (key.size() >= ending.size() + 4 && key.ends_with(ending)) return key.substr(0, key.size() - ending.size());
  }
  return key;
}

// Per ad the best score of the query word `word` (ASCII) by the rules of the search, from the word
// parts and inner files, and the count of keys it matches.
std::vector<int> ScoresThroughParts(const ReadSegment& segment, std::uint32_t ads, const std::string& word,
                                    int& keys) {
  std::vector<int> best(ads, -1);
  keys = 0;
  auto raise = [&](const WordAds& found, int kind) {
    ++keys;
    for (std::size_t field = 0; field < 3; ++field) {
      for (const std::uint32_t ad : found.fields[field]) best[ad] = std::max(best[ad], 3 * (2 - static_cast<int>(field)) + kind);
    }
  };
  const std::string prefix = StemOf(word);
  for (const auto& [key, found] : segment.words) {
    if (!key.starts_with(prefix)) continue;
    if (key == word || StemOf(key) == prefix) {
      raise(found, 2);
    } else if (key.starts_with(word)) {
      raise(found, 1);
    }
  }
  const auto inner = segment.inner.find(word.substr(0, 2));
  if (word.size() >= 4 && inner != segment.inner.end()) {
    for (const std::string& key : inner->second) {
      if (key.find(word, 1) != std::string::npos) raise(segment.words.at(key), 0);
    }
  }
  return best;
}

// A word's file of scores gives each ad the score its way through the word parts and inner files
// gives, with the keys it matches; one is written where it is shorter than that way.
TEST_F(SearchIndexTest, FilesOfScoresGiveTheScoresOfTheWordParts) {
  std::vector<Ad> ads;
  const std::vector<std::string> titles = {"Schalter", "Schaltnetzteil", "Versand", "Tisch", "Verstaerker",
                                           "Universalmessger\xE4t", "Messger\xE4te", "Schrank", "Radio"};
  const std::vector<std::string> memos = {"schnell versandfertig", "gebraucht", "Schaltplan anbei",
                                          "versch\xFCttet", "Netzger\xE4t und Schalter"};
  for (std::size_t at = 0; at < 400; ++at) {
    Ad ad{titles[at * 7 % titles.size()], memos[at * 3 % memos.size()], "AFIBS"[at % 5]};
    ad.category = at % 40 < 10 ? "Schaltungen" : "Halbleiter";
    ads.push_back(ad);
  }
  PutIssue("1997_02", ads);
  PutIssue("1997_01", std::vector<Ad>(ads.begin(), ads.begin() + 150), "versiegelt");
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  // Nothing in so small an index loads enough for a file of its own.
  ASSERT_TRUE(ReadIndex(memory).at(0).head.beginnings.empty());

  HeadSegment head = ReadIndex(memory).at(0).head;
  const std::string dir = "suche/" + head.dir;
  const std::uint64_t bytes = head.bytes;
  BeginningLimits limits;
  limits.floorBytes = 1;
  limits.mostWords = 100000;
  limits.mostShare = 1e9;
  ASSERT_TRUE(WriteBeginnings(memory, dir, head, limits).IsOk());
  EXPECT_TRUE(std::is_sorted(head.beginnings.begin(), head.beginnings.end()));
  for (const std::string word : {"sch", "scha", "vers", "gera", "chal"}) {
    EXPECT_TRUE(std::count(head.beginnings.begin(), head.beginnings.end(), word)) << word;
  }
  // Words of one or two characters find only themselves.
  EXPECT_FALSE(std::count_if(head.beginnings.begin(), head.beginnings.end(), [](const std::string& w) { return w.size() < 3; }));

  const ReadSegment segment = ReadIndex(memory).at(0);
  const std::uint32_t count = 550;
  std::uint64_t written = 0;
  bool restUsed = false;
  for (const std::string& word : head.beginnings) {
    const std::string file = memory.FileBytes(dir + "/b" + Hex(word) + ".json");
    written += file.size();
    const int rest = JsonNumber(file, "rest");
    restUsed = restUsed || rest >= 0;
    std::vector<int> best(count, rest);
    const std::vector<std::string> strings = Strings(file);
    // "keys", "rest", "none" and its set, "scores" and the nine sets.
    ASSERT_EQ(strings.size(), 5u + 9) << file;
    for (const std::uint32_t ad : ScoreSetAds(strings[3])) best.at(ad) = -1;
    for (int score = 0; score < 9; ++score) {
      for (const std::uint32_t ad : ScoreSetAds(strings[5 + static_cast<std::size_t>(score)])) {
        EXPECT_EQ(best.at(ad), rest) << word << ": ad " << ad << " in two sets";
        best.at(ad) = score;
      }
    }
    int keys = 0;
    EXPECT_EQ(best, ScoresThroughParts(segment, count, word, keys)) << word;
    EXPECT_EQ(JsonNumber(file, "keys"), keys) << word;
  }
  // The ads most words reach are left to "rest", those without the word listed.
  EXPECT_TRUE(restUsed);
  EXPECT_EQ(head.bytes, bytes + written);

  // Bounded in count and in bytes, the files go to some of the same words.
  const std::vector<std::string> all = head.beginnings;
  for (const auto& [mostWords, mostShare] : {std::pair<std::size_t, double>{3, 1e9}, {100000, 0.05}}) {
    for (const std::string& word : head.beginnings) memory.Remove(dir + "/b" + Hex(word) + ".json");
    head.bytes = bytes;
    limits.mostWords = mostWords;
    limits.mostShare = mostShare;
    ASSERT_TRUE(WriteBeginnings(memory, dir, head, limits).IsOk());
    EXPECT_FALSE(head.beginnings.empty());
    EXPECT_LE(head.beginnings.size(), mostWords);
    EXPECT_LE(static_cast<double>(head.bytes - bytes), static_cast<double>(bytes) * mostShare);
    EXPECT_TRUE(std::includes(all.begin(), all.end(), head.beginnings.begin(), head.beginnings.end()));
  }
}

// A head of the earlier format, without files of scores, is not read: the next build makes the index
// anew and removes the old segment.
TEST_F(SearchIndexTest, HeadOfTheEarlierFormatIsBuiltAnew) {
  PutIssue("1997_01", {{"Schalter", "versandfertig"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::string head = memory.FileBytes("suche/index.json");
  const std::string dir = ReadIndex(memory).at(0).head.dir;
  // The same index as the earlier format wrote it, its segment under the name that format gave it.
  const std::string old = "0000000000000003";
  memory.MakeDirectory("suche/" + old);
  for (const std::string& name : Listing("suche/" + dir)) {
    memory.PutFile("suche/" + old + "/" + name, memory.FileBytes("suche/" + dir + "/" + name));
    memory.Remove("suche/" + dir + "/" + name);
  }
  memory.RemoveDirectory("suche/" + dir);
  std::string earlier = head;
  earlier.replace(earlier.find("\"format\":4"), 10, "\"format\":3");
  earlier.replace(earlier.find(dir), dir.size(), old);
  earlier.erase(earlier.find(",\n \"beginnings\":[]"), 18);
  memory.PutFile("suche/index.json", earlier);
  ASSERT_TRUE(Build(problem)) << problem;
  EXPECT_EQ(memory.FileBytes("suche/index.json"), head);
  EXPECT_EQ(Listing("suche"), (std::vector<std::string>{dir, "index.json"}));
}

TEST(SearchHeads, ReadBackAsWritten) {
  SearchHead head;
  HeadSegment segment;
  segment.dir = "0123456789abcdef";
  segment.bytes = 12345;
  segment.issues.push_back({"1997_02", "02/1997", "1997", "02", "00000000000000ff", {1, 2, 3, 4, 5, 6}});
  segment.issues.push_back({"19\"7_01", "01/19\"7", "19\"7", "01", "0000000000000001", {0, 0, 0, 1, 0, 0}});
  segment.gone = {false, true};
  segment.beginnings = {"sch", "ver\"s"};
  HeadSegment older;
  older.dir = "fedcba9876543210";
  older.issues.push_back({"1996_12", "12/1996", "1996", "12", "0000000000000002", {0, 0, 0, 0, 7, 0}});
  older.gone = {false};
  head.segments = {segment, older};
  const std::string text = WriteSearchHead(head);
  const std::optional<SearchHead> read = ReadSearchHead(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(WriteSearchHead(*read), text);
  ASSERT_EQ(read->segments.size(), 2u);
  EXPECT_EQ(read->segments[0].issues[1].dir, "19\"7_01");
  EXPECT_EQ(read->segments[0].gone, (std::vector<bool>{false, true}));
  EXPECT_EQ(read->segments[0].issues[0].types[5], 6u);
  EXPECT_EQ(read->segments[0].beginnings, (std::vector<std::string>{"sch", "ver\"s"}));
  EXPECT_TRUE(read->segments[1].beginnings.empty());
  // The newest issue not gone comes first in the site's order.
  EXPECT_NE(text.find("\"dir\":\"19\\\"7_01\",\"shown\":\"01/19\\\"7\",\"year\":\"19\\\"7\",\"month\":\"01\","
                      "\"words\":\"0000000000000001\",\"order\":2"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"words\":\"0000000000000002\",\"order\":1,"), std::string::npos) << text;
  for (const std::string& broken :
       std::vector<std::string>{"", "{}", "{\"format\":2,\"segments\":[]}", text.substr(0, text.size() - 3),
                                "{\"format\":4,\"segments\":[{\"dir\":\"a\"}]}"}) {
    EXPECT_FALSE(ReadSearchHead(broken).has_value()) << broken;
  }
}

// Quotes, backslashes and control bytes are escaped wherever they stand; everything else, UTF-8
// included, is copied as it is.
TEST(SearchHeads, JsonStringsEscapeWhatJsonCannotHold) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"L\xC3\xB6tkolben 3,5 mm", "\"L\xC3\xB6tkolben 3,5 mm\""},
      {"\"", "\"\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\"\\\"", "\"\\\"\\\\\\\"\""},
      {std::string("\0x", 2), "\"\\u0000x\""},
      {"x\x1F\x7F", "\"x\\u001f\\u007f\""},
      {"\tend\n", "\"\\u0009end\\u000a\""},
  };
  for (const auto& [text, json] : cases) {
    std::string out = "[";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "[" + json) << text;
  }
}

// A build that fails at any step leaves the old index whole and nothing of its own.
TEST_F(SearchIndexTest, FailedBuildLeavesTheOldIndex) {
  PutIssue("1997_01", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::map<std::string, std::string> old = IndexFiles();
  PutIssue("1997_02", {{"neu", "Festplatte"}});

  struct Case {
    const char* name;
    FaultOp op;
    std::string pattern;
    std::int64_t nth;
  };
  const std::vector<Case> cases = {
      {"the segment folder cannot be made", FaultOp::MakeDirectory, "suche/*", 1},
      {"a part cannot be created", FaultOp::Create, "suche/*/w0.json", 1},
      {"hit data cannot be written", FaultOp::Write, "suche/*/a0-B0.json", 1},
      {"the head's copy cannot be written", FaultOp::Write, ".kleinweb/index.json.tmp*", 1},
      {"the head's copy cannot be renamed", FaultOp::Rename, ".kleinweb/index.json.tmp*", 1},
      {"an issue's word file cannot be read", FaultOp::Read, ".kleinweb/suche/1997_02.dat", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty.ClearRules();
    faulty.FailNth(c.op, c.pattern, c.nth, EIO);
    EXPECT_FALSE(Build(problem));
    EXPECT_NE(problem.find("der bisherige Suchindex bleibt"), std::string::npos) << problem;
    EXPECT_EQ(IndexFiles(), old);
  }
  faulty.ClearRules();
  ASSERT_TRUE(Build(problem)) << problem;
  EXPECT_EQ(ReadIndex(memory).at(0).words.count("festplatte"), 1u);
}

// A word file of the earlier layout leaves its issue out until it is converted again; the others are
// indexed at once.
TEST_F(SearchIndexTest, WordFileOfAnotherLayoutLeavesItsIssueOut) {
  for (const std::string& earlier : {std::string("kleinweb-suche 2\n\x05"
                                                 "ab"),
                                     std::string(EarlierWordFileMagic) + std::string(200, '\x07')}) {
    SCOPED_TRACE(earlier.size());
    MemoryFileSystem fresh;
    memory = fresh;
    PutIssue("1997_01", {{"alt", "Diskette"}});
    memory.MakeDirectory("1997_02");
    memory.PutFile("1997_02/suche.dat", earlier);
    memory.MakeDirectory("1996_12");
    memory.PutFile("1996_12/suche.dat", earlier);
    std::string problem;
    SearchIndexFigures figures;
    ASSERT_TRUE(Build(problem, &figures)) << problem;
    EXPECT_EQ(figures.earlierLayout, (std::vector<std::string>{"1997_02", "1996_12"}));
    EXPECT_EQ(figures.issues, 1u);
    std::vector<ReadSegment> index = ReadIndex(memory);
    ASSERT_EQ(index.size(), 1u);
    ASSERT_EQ(index[0].head.issues.size(), 1u);
    EXPECT_EQ(index[0].head.issues[0].dir, "1997_01");
    EXPECT_EQ(index[0].words.count("diskette"), 1u);

    PutIssue("1997_02", {{"neu", "Festplatte"}});
    ASSERT_TRUE(Build(problem, &figures)) << problem;
    EXPECT_EQ(figures.earlierLayout, (std::vector<std::string>{"1996_12"}));
    EXPECT_EQ(figures.issues, 2u);
    EXPECT_EQ(ReadIndex(memory).at(0).words.count("festplatte"), 1u);
  }
  EXPECT_EQ(EarlierLayoutWarning({}), "");
  const std::string one = EarlierLayoutWarning({"1997_02"});
  EXPECT_NE(one.find("Die Ausgabe 1997_02 fehlt in der Suche"), std::string::npos) << one;
  EXPECT_NE(one.find("neu umgewandelt"), std::string::npos) << one;
  const std::string two = EarlierLayoutWarning({"1997_02", "1996_12"});
  EXPECT_NE(two.find("Die Ausgaben 1997_02, 1996_12 fehlen in der Suche"), std::string::npos) << two;
}

// A word file damaged in any other way refuses the build and keeps the old index.
TEST_F(SearchIndexTest, DamagedWordFileKeepsTheOldIndex) {
  PutIssue("1997_01", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  const std::map<std::string, std::string> old = IndexFiles();
  PutIssue("1997_02", {{"neu", "Festplatte"}});
  const std::string whole = memory.FileBytes("1997_02/suche.dat");
  std::string changed = whole;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  for (const std::string& damaged :
       {std::string("kleinweb-suche 2"), std::string("kleinweb-suche 20\n") + std::string(200, '\x07'),
        std::string("kleinweb-suche 1\n") + whole.substr(17), "KLEINWEB-SUCHE 2\n" + whole.substr(17),
        whole.substr(0, whole.size() - 1), changed, std::string()}) {
    SCOPED_TRACE(damaged);
    memory.PutFile("1997_02/suche.dat", damaged);
    SearchIndexFigures figures;
    EXPECT_FALSE(Build(problem, &figures));
    EXPECT_NE(problem.find("Die Wortdatei .kleinweb/suche/1997_02.dat hat nicht den erwarteten Aufbau"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("der bisherige Suchindex bleibt"), std::string::npos) << problem;
    EXPECT_EQ(IndexFiles(), old);
  }
}

// What a killed build left (a folder index.json does not name, a copy of index.json) goes with the
// next build; the index it names stays until the new one has replaced it.
TEST_F(SearchIndexTest, LeftoversOfAKilledBuildAreRemoved) {
  PutIssue("1997_01", {{"alt", "Diskette"}});
  std::string problem;
  ASSERT_TRUE(Build(problem)) << problem;
  memory.MakeDirectory("suche/00000000deadbeef");
  memory.PutFile("suche/00000000deadbeef/w0.json", "half");
  memory.PutFile("suche/index.json.tmp0", "{");
  PutIssue("1997_02", {{"neu", "Festplatte"}});
  ASSERT_TRUE(Build(problem)) << problem;
  std::vector<std::string> expected = {"index.json"};
  for (const ReadSegment& segment : ReadIndex(memory)) expected.push_back(segment.head.dir);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing("suche"), expected);
}

TEST_F(SearchIndexTest, SomethingElseInThePlaceOfAFolderIsLeftAlone) {
  for (const std::string& name : std::vector<std::string>{"suche", ".kleinweb"}) {
    SCOPED_TRACE(name);
    MemoryFileSystem fresh;
    memory = fresh;
    memory.PutFile(name, "a file");
    PutIssue("1997_01", {{"alt", "Diskette"}});
    std::string problem;
    EXPECT_FALSE(Build(problem));
    EXPECT_EQ(memory.FileBytes(name), "a file");
  }
}

}  // namespace
}  // namespace kleinweb

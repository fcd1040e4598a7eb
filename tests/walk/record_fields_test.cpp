// Ad record fields: cleaning of field texts, ad types and their letters, the parts of a key, the memo
// position, and the window of previous, current and next ad walked in key order.
#include "walk/record_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"
#include "text/html_text.h"
#include "tools/dbase_writer.h"

namespace kleinweb {
namespace {

class RecordFieldsTest : public ::testing::Test {
 protected:
  void OpenIssueTable(const tools::DbfWriter& writer, DbfTable& table) {
    fs.PutFile("1997-01.dbf", writer.Bytes());
    const Status opened = OpenTable(fs, table, "1997-01.dbf");
    ASSERT_TRUE(opened.IsOk()) << opened.Message();
  }

  MemoryFileSystem fs;
};

TEST_F(RecordFieldsTest, CleanFieldTextTrimsBlanksThenNulsAndMapsGermanLetters) {
  struct Case {
    const char* name;
    std::string raw;  // exactly the field width, 12 bytes
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {"leading blanks stay, trailing go", "  M\x81ller    ", "  M\xFCller"},
      {"only blanks", "            ", ""},
      {"blanks in front of NULs stay", std::string("ab  \0\0\0\0\0\0\0\0", 12), "ab  "},
      {"NULs in front of blanks go", std::string("ab\0\0        ", 12), "ab"},
      {"NULs inside stay", std::string("a\0b         ", 12), std::string("a\0b", 3)},
      {"no HTML escaping", "<B>&\"x\"</B> ", "<B>&\"x\"</B>"},
      {"the seven letters", "\x81\x84\x8E\x94\x99\x9A\xE1     ", "\xFC\xE4\xC4\xF6\xD6\xDC\xDF"},
      {"memo-only characters stay", "\x82\x85\x15\xA0\xAE\x87      ", "\x82\x85\x15\xA0\xAE\x87"},
  };
  tools::DbfWriter writer({{"Name", 'C', 12, 0}});
  for (const Case& c : cases) {
    ASSERT_EQ(c.raw.size(), 12u) << c.name;
    writer.AddRawRecord(c.raw);
  }
  DbfTable table;
  OpenIssueTable(writer, table);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    GotoRecord(table, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(CleanFieldText(table, "Name"), cases[i].cleaned);
  }
  EXPECT_EQ(CleanFieldText(table, "Vorname"), "");  // no such field
  CloseTable(table);
}

// Every length of padding in a wide field, blanks behind NULs behind text, and a German letter at
// every place, also of short texts: the padding goes in whole words and bytes, and a letter anywhere
// is still mapped.
TEST_F(RecordFieldsTest, CleanFieldTextAtEveryPaddingLengthAndLetterPlace) {
  constexpr std::size_t Width = 40;  // two pieces of sixteen and one of eight
  struct Case {
    std::string raw;
    std::string cleaned;
  };
  std::vector<Case> cases;
  for (std::size_t text = 0; text <= Width; ++text) {
    for (std::size_t nuls = 0; text + nuls <= Width; nuls += 5) {
      std::string raw = std::string(text, 'x') + std::string(nuls, '\0');
      raw.resize(Width, ' ');
      cases.push_back({raw, std::string(text, 'x')});
    }
  }
  for (std::size_t place = 0; place < Width; ++place) {
    std::string raw(Width, ' ');
    for (std::size_t i = 0; i <= place; ++i) raw[i] = 'y';
    raw[place] = '\x94';  // o umlaut
    std::string cleaned = raw.substr(0, place + 1);
    cleaned[place] = '\xF6';
    cases.push_back({raw, cleaned});
  }
  // Short texts, which are tested for such letters in overlapping pieces: a letter at every place.
  for (std::size_t length = 1; length <= 17; ++length) {
    for (std::size_t place = 0; place < length; ++place) {
      std::string raw(Width, ' ');
      for (std::size_t i = 0; i < length; ++i) raw[i] = 'y';
      raw[place] = '\x81';  // u umlaut
      std::string cleaned(length, 'y');
      cleaned[place] = '\xFC';
      cases.push_back({raw, cleaned});
    }
  }
  tools::DbfWriter writer({{"Name", 'C', static_cast<std::uint8_t>(Width), 0}});
  for (const Case& c : cases) writer.AddRawRecord(c.raw);
  DbfTable table;
  OpenIssueTable(writer, table);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    GotoRecord(table, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(CleanFieldText(table, "Name"), cases[i].cleaned) << "case " << i;
  }
  CloseTable(table);
}

// Fields of every width from 1 to 40 (the widths go through pieces of one to sixteen bytes): every text
// length, with NULs and blanks behind the text, a blank inside it, and a letter to map at its last
// place or none.
TEST_F(RecordFieldsTest, CleanFieldTextAtEveryFieldWidth) {
  struct Case {
    std::string raw;
    std::string cleaned;
  };
  for (std::uint8_t width = 1; width <= 40; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::vector<Case> cases;
    for (std::size_t text = 0; text <= width; ++text) {
      for (std::size_t nuls : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        if (text + nuls > width) continue;
        for (bool letter : {false, true}) {
          std::string raw(text, 'y');
          if (text >= 3) raw[1] = ' ';
          if (letter && text > 0) raw[text - 1] = '\x9A';  // U umlaut
          std::string cleaned = raw;
          if (letter && text > 0) cleaned[text - 1] = '\xDC';
          raw.append(nuls, '\0');
          raw.resize(width, ' ');
          cases.push_back({raw, cleaned});
        }
      }
    }
    // Blanks in front of NULs stay.
    if (width >= 4) {
      std::string raw = "a ";
      raw.resize(width, '\0');
      cases.push_back({raw, "a "});
    }
    tools::DbfWriter writer({{"Name", 'C', width, 0}});
    for (const Case& c : cases) writer.AddRawRecord(c.raw);
    DbfTable table;
    OpenIssueTable(writer, table);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      GotoRecord(table, static_cast<std::int32_t>(i + 1));
      ASSERT_EQ(CleanFieldText(table, "Name"), cases[i].cleaned) << "case " << i;
    }
    CloseTable(table);
  }
}

TEST_F(RecordFieldsTest, AdTypesByLetterNameAndIcon) {
  struct Case {
    char letter;
    std::uint8_t type;
    const char* name;
  };
  const Case cases[] = {{'A', AdTypeAntwort, "Antwort"},
                        {'F', AdTypeFrage, "Frage"},
                        {'I', AdTypeInformation, "Information"},
                        {'B', AdTypeBiete, "Biete"},
                        {'S', AdTypeSuche, "Suche"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(AdTypeOfLetter(c.letter, AdTypeFrage), c.type);
    EXPECT_EQ(AdTypeName(c.type), c.name);
    EXPECT_EQ(AdTypeLetter(c.type), c.letter);
  }
  for (char other : {'b', 's', ' ', '\0', 'X', '1', '\x8E'}) {
    SCOPED_TRACE(static_cast<int>(other));
    EXPECT_EQ(AdTypeOfLetter(other, AdTypeSuche), AdTypeSuche);
    EXPECT_EQ(AdTypeOfLetter(other, AdTypeAntwort), AdTypeAntwort);
  }
}

TEST_F(RecordFieldsTest, KeyPartsAndAnchors) {
  struct Case {
    std::string key;
    std::string category;
    std::string number;
    std::string anchor;  // with type Biete
  };
  const Case cases[] = {
      {"1997-01-0203-017", "0203", "017", "0203017B"},
      {"1997-01-0203-017  extra", "0203", "017", "0203017B"},
      {"1997-01-0203-0", "0203", "0", "02030B"},
      {"1997-01-0203-", "0203", "", "0203B"},
      {"1997-01-02", "02", "", "02B"},
      {"1997-01-", "", "", "B"},
      {"", "", "", "B"},
      {"1997-01-<2\"3-0>7", "<2\"3", "0>7", "<2\"30>7B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(CategoryCodeOfKey(c.key), c.category);
    EXPECT_EQ(AdNumberOfKey(c.key), c.number);
    EXPECT_EQ(AdAnchor(c.key, AdTypeBiete), c.anchor);
    // The pages write the anchor into attributes: the same text with its markup bytes as references.
    std::string escaped = "kept:";
    AppendHtmlText(escaped, c.anchor);
    std::string html = "kept:";
    AppendAdAnchorHtml(html, c.key, AdTypeBiete);
    EXPECT_EQ(html, escaped);
    PageText page;
    page.Append("kept:");
    AppendAdAnchorHtml(page, c.key, AdTypeBiete);
    EXPECT_EQ(page.View(), escaped);
  }
  EXPECT_EQ(AdAnchor("1997-01-0401-001", AdTypeSuche), "0401001S");
  std::string html;
  AppendAdAnchorHtml(html, "1997-01-0401-001", 0);  // no type: no letter
  EXPECT_EQ(html, "0401001");
  PageText page;
  AppendAdAnchorHtml(page, "1997-01-0401-001", 0);
  EXPECT_EQ(page.View(), "0401001");
}

// A whole key's parts are taken as one word: a byte written as a reference (or one next to them in
// value) at every place of the word, the separator's included, comes out as the parts escaped.
TEST_F(RecordFieldsTest, AnchorsOfWholeKeysWithEveryByteAnywhere) {
  for (std::size_t place = 8; place < 16; ++place) {
    for (char probe : {'<', '>', '"', '&', '=', ';', '\x3F', '\xBC', '\0'}) {
      std::string key = "1997-01-0203-017";
      key[place] = probe;
      SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(probe)) << " at " << place);
      std::string expected = "kept:";
      AppendHtmlText(expected, AdAnchor(key, AdTypeFrage));
      PageText page;
      page.Append("kept:");
      AppendAdAnchorHtml(page, key, AdTypeFrage);
      page.Append('|');
      EXPECT_EQ(page.View(), expected + "|");
    }
  }
}

const std::vector<tools::DbfFieldSpec> AdFields = {
    {"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0},     {"MemoText", 'M', 10, 0}, {"Titelthem", 'C', 40, 0},
    {"Vorname", 'C', 15, 0},  {"Name", 'C', 20, 0},   {"Ort", 'C', 20, 0},      {"Pseudo", 'C', 10, 0},
    {"Telefon", 'C', 15, 0},  {"Strasse", 'C', 25, 0}, {"Fax", 'C', 15, 0},     {"PLZ", 'C', 5, 0},
    {"Vermerk", 'C', 30, 0},  {"Postland", 'C', 3, 0}};

TEST_F(RecordFieldsTest, ReadAdFieldsSetsTheMemoPositionAndTheElevenCleanedTexts) {
  struct Case {
    const char* memoText;
    std::int64_t memoOffset;
  };
  const Case cases[] = {
      {"        12", 6144},
      {"", 0},
      {"0", 0},
      {"1 2", 6144},          // blanks inside are removed before the number is read
      {"4194303", 2147483136},  // the last block in front of 2 GiB
      {"4194304", 2147483648},  // at 2 GiB
      {"2147483647", 1099511627264},  // the largest block a MemoText names
      {"2147483648", 0},              // more than a number of 32 bits: no memo
      {"-3", 0},
      {"12a", 0},
  };
  tools::DbfWriter writer(AdFields);
  for (const Case& c : cases) {
    writer.AddRecord({"1997-01-0203-017", "B", c.memoText, "Biete Funkger\x84t  ", " Hans", "M\x81ller", "Stra\xE1" "burg",
                      "HM", "0123-4567", "Hauptstr. 1", "0123-4568", "12345", "nur abends", "D"});
  }
  AdWindow ad;
  AdSource source;
  MemoSpans spans;
  OpenIssueTable(writer, source.issueTable);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].memoText);
    GotoRecord(source.issueTable, static_cast<std::int32_t>(i + 1));
    ad.memoOffset = -1;
    ReadAdFields(ad, source.issueTable, spans);
    EXPECT_EQ(ad.memoOffset, cases[i].memoOffset);
  }
  EXPECT_EQ(ad.Titelthem, "Biete Funkger\xE4t");
  EXPECT_EQ(ad.Vorname, " Hans");
  EXPECT_EQ(ad.Name, "M\xFCller");
  EXPECT_EQ(ad.Ort,
            "Stra\xDF"
            "burg");
  EXPECT_EQ(ad.Pseudo, "HM");
  EXPECT_EQ(ad.Telefon, "0123-4567");
  EXPECT_EQ(ad.Strasse, "Hauptstr. 1");
  EXPECT_EQ(ad.Fax, "0123-4568");
  EXPECT_EQ(ad.PLZ, "12345");
  EXPECT_EQ(ad.Vermerk, "nur abends");
  EXPECT_EQ(ad.Postland, "D");
}

TEST_F(RecordFieldsTest, ReadAdFieldsOfATableWithoutSomeFields) {
  tools::DbfWriter writer({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"Name", 'C', 20, 0}});
  writer.AddRecord({"1997-01-0203-017", "B", "Meier"});
  AdWindow ad;
  AdSource source;
  MemoSpans spans;
  ad.Titelthem = "from the ad before";
  ad.memoOffset = 512;
  OpenIssueTable(writer, source.issueTable);
  GotoRecord(source.issueTable, 1);
  ReadAdFields(ad, source.issueTable, spans);
  EXPECT_EQ(ad.memoOffset, 0);
  EXPECT_EQ(ad.Titelthem, "");
  EXPECT_EQ(ad.Name, "Meier");
}

// The field numbers are found again when the issue table is opened anew, here with its fields in
// another order and without some of them.
TEST_F(RecordFieldsTest, ReadAdFieldsFollowsATableOpenedAgainWithOtherFields) {
  tools::DbfWriter full(AdFields);
  full.AddRecord({"1997-01-0203-017", "B", "12", "Titel", "Hans", "Meier", "Bonn", "HM", "0123", "Weg 1", "0456",
                  "53111", "abends", "D"});
  tools::DbfWriter other({{"Ort", 'C', 10, 0}, {"Name", 'C', 10, 0}, {"MemoText", 'C', 10, 0},
                          {"AktAnzNr", 'C', 16, 0}, {"Titelthem", 'C', 10, 0}});
  other.AddRecord({"K\x94ln", "Schulz", "3", "1997-01-0203-018", "Neu"});
  AdWindow ad;
  AdSource source;
  MemoSpans spans;
  OpenIssueTable(full, source.issueTable);
  GotoRecord(source.issueTable, 1);
  ReadAdFields(ad, source.issueTable, spans);
  EXPECT_EQ(ad.memoOffset, 6144);
  EXPECT_EQ(ad.Name, "Meier");
  EXPECT_EQ(ad.Ort, "Bonn");
  EXPECT_EQ(ad.Fax, "0456");

  CloseTable(source.issueTable);
  OpenIssueTable(other, source.issueTable);
  GotoRecord(source.issueTable, 1);
  ReadAdFields(ad, source.issueTable, spans);
  EXPECT_EQ(ad.memoOffset, 1536);
  EXPECT_EQ(ad.Titelthem, "Neu");
  EXPECT_EQ(ad.Name, "Schulz");
  EXPECT_EQ(ad.Ort, "K\xF6ln");
  EXPECT_EQ(ad.Fax, "");
  EXPECT_EQ(ad.Postland, "");

  CloseTable(source.issueTable);
  OpenIssueTable(full, source.issueTable);
  GotoRecord(source.issueTable, 1);
  ReadAdFields(ad, source.issueTable, spans);
  EXPECT_EQ(ad.Name, "Meier");
  EXPECT_EQ(ad.Postland, "D");
}

// The fields packed from a record's bytes, as the reads ahead pack them, give the ad window what
// ReadAdFields gives it from the table: with every field and without some, memo positions of every
// kind, blanks, NULs and German letters, and a noted memo span.
TEST_F(RecordFieldsTest, PackedAdFieldsGiveWhatReadAdFieldsGives) {
  tools::DbfWriter full(AdFields);
  for (const char* memoText : {"        12", "", "0", "1 2", "2147483647", "2147483648", "-3", "12a"}) {
    full.AddRecord({"1997-01-0203-017", "B", memoText, "Biete Funkger\x84t  ", " Hans", "M\x81ller",
                    "Stra\xE1"
                    "burg",
                    "HM", "0123-4567", "Hauptstr. 1", "", "12345", "nur abends", "D"});
  }
  // A title of NULs only, a first name with a NUL inside, the rest blank.
  full.AddRawRecord("1997-01-0203-018S    5     " + std::string(40, '\0') + std::string("x\0 y", 4) +
                    std::string(11 + 143, ' '));
  tools::DbfWriter partial({{"Ort", 'C', 10, 0},
                            {"Name", 'C', 10, 0},
                            {"MemoText", 'C', 10, 0},
                            {"AktAnzNr", 'C', 16, 0},
                            {"Titelthem", 'C', 10, 0}});
  partial.AddRecord({"K\x94ln", "Schulz", "3", "1997-01-0203-018", "Neu"});
  partial.AddRecord({"", "", "", "1997-01-0203-019", ""});
  for (const tools::DbfWriter* writer : {&full, &partial}) {
    AdSource source;
    OpenIssueTable(*writer, source.issueTable);
    DbfTable& table = source.issueTable;
    MemoSpans spans;
    for (std::int32_t r = 1; r <= table.recordCount; ++r) spans.Note(r, 512 * (1 + 3 * r));
    const AdFieldPlaces places = AdFieldPlacesOf(table);
    for (std::int32_t r = 1; r <= table.recordCount; ++r) {
      SCOPED_TRACE(r);
      GotoRecord(table, r);
      AdWindow read, unpacked;
      ReadAdFields(read, table, spans);
      std::string packed = "left from the record before";
      const std::string_view record(reinterpret_cast<const char*>(table.recordBuffer.data()),
                                    table.recordBuffer.size());
      PackAdFields(places, record, spans.FirstRead(r), packed);
      unpacked.Titelthem = unpacked.Postland = "from the ad before";
      UnpackAdFields(packed, unpacked);
      EXPECT_EQ(unpacked.memoOffset, read.memoOffset);
      EXPECT_EQ(unpacked.memoFirstRead, read.memoFirstRead);
      EXPECT_EQ(unpacked.memoFirstRead, r < table.recordCount ? std::size_t{1536} : MemoFirstRead);
      const ShortString AdWindow::*const texts[] = {
          &AdWindow::Titelthem, &AdWindow::Vorname, &AdWindow::Name,    &AdWindow::Ort,
          &AdWindow::Pseudo,    &AdWindow::Telefon, &AdWindow::Strasse, &AdWindow::Fax,
          &AdWindow::PLZ,       &AdWindow::Vermerk, &AdWindow::Postland};
      for (const ShortString AdWindow::*text : texts) EXPECT_EQ(unpacked.*text, read.*text);
    }
  }
}

// One ad window after its step.
struct Window {
  std::string previousKey;
  int previousType;
  std::string currentKey;
  int currentType;
  std::string nextKey;
  int nextType;
  std::string name;  // the current ad's Name field, read while the table stood on its record
  std::int64_t memoOffset;

  bool operator==(const Window&) const = default;
};

void PrintTo(const Window& w, std::ostream* os) {
  *os << "{" << w.previousKey << "/" << w.previousType << ", " << w.currentKey << "/" << w.currentType << ", "
      << w.nextKey << "/" << w.nextType << ", " << w.name << ", " << w.memoOffset << "}";
}

struct AdRecord {
  std::string key, art, memoText, name;
};

class AdWindowTest : public RecordFieldsTest {
 protected:
  std::vector<Window> Walk(const std::vector<AdRecord>& records) {
    tools::DbfWriter writer(AdFields);
    for (const AdRecord& r : records) writer.AddRecord({r.key, r.art, r.memoText, "", "", r.name});
    AdWindow ad;
    AdSource source;
    MemoSpans spans;
    OpenIssueTable(writer, source.issueTable);
    fs.Remove("TEMP.NDX");
    EXPECT_TRUE(IndexCreate(fs, source.keyIndex, "TEMP.NDX", "AktAnzNr", 16, 'C', true).IsOk());
    for (std::int32_t n = 1; n <= source.issueTable.recordCount; ++n) {
      GotoRecord(source.issueTable, n);
      IndexAdd(source.keyIndex, FieldText(source.issueTable, "AktAnzNr"), n);
    }
    std::vector<Window> windows;
    const std::int32_t count = source.issueTable.recordCount;
    for (ad.recordCounter = 1; ad.recordCounter <= count; ++ad.recordCounter) {
      StepAdWindow(ad, source, spans, count);
      windows.push_back({ad.previousKey, ad.previousType, ad.currentKey, ad.currentType, ad.nextKey,
                         ad.nextType, ad.Name, ad.memoOffset});
    }
    IndexClose(source.keyIndex);
    CloseTable(source.issueTable);
    return windows;
  }
};

TEST_F(AdWindowTest, WalksTheAdsInKeyOrderWithTheNextAdReadAhead) {
  const std::string k1 = "1997-01-0203-017", k2 = "1997-01-0203-018", k3 = "1997-01-0401-001";
  // Table order differs from key order; the second ad in key order has no known letter and takes the
  // type of the ad before it.
  const std::vector<Window> windows = Walk({{k3, "S", "3", "Lehmann"}, {k1, "B", "1", "Meier"},
                                            {k2, "x", "", "Schulze"}});
  const std::vector<Window> expected = {
      {"", 0, k1, AdTypeBiete, k2, AdTypeBiete, "Meier", 512},
      {k1, AdTypeBiete, k2, AdTypeBiete, k3, AdTypeSuche, "Schulze", 0},
      // The last ad reads nothing ahead: the next ad stays the one the last look-ahead read.
      {k2, AdTypeBiete, k3, AdTypeSuche, k3, AdTypeSuche, "Lehmann", 1536},
  };
  EXPECT_EQ(windows, expected);
}

TEST_F(AdWindowTest, EqualKeysKeepTheirRecordOrderAndInheritTypesInThatOrder) {
  const std::string k = "1997-01-0203-017";
  const std::vector<Window> windows = Walk({{k, "F", "", "erste"}, {k, "", "", "zweite"}, {k, "A", "", "dritte"}});
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0].name, "erste");
  EXPECT_EQ(windows[1].name, "zweite");
  EXPECT_EQ(windows[1].currentType, AdTypeFrage);
  EXPECT_EQ(windows[2].name, "dritte");
  EXPECT_EQ(windows[2].currentType, AdTypeAntwort);
}

TEST_F(AdWindowTest, AFirstAdWithoutAKnownLetterIsAnInformation) {
  const std::string k1 = "1997-01-0203-017", k2 = "1997-01-0203-018";
  EXPECT_EQ(Walk({{k1, "?", "", "Meier"}}),
            (std::vector<Window>{{"", 0, k1, AdTypeInformation, "", 0, "Meier", 0}}));

  // The ad after it inherits that type.
  const std::vector<Window> two = Walk({{k2, "", "", "Schulze"}, {k1, "b", "", "Meier"}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].currentType, AdTypeInformation);
  EXPECT_EQ(two[0].nextType, AdTypeInformation);
  EXPECT_EQ(two[1].currentType, AdTypeInformation);
}

}  // namespace
}  // namespace kleinweb

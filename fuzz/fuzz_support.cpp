/*
 * Holds the process-wide handler that failed fuzz checks go to, and builds in memory the sample
 * tables and the byte layout that the conversion target takes apart again. A failed FUZZ_CHECK
 * reaches CheckFailed, which passes it to whichever handler was set last. MakeSampleIssue depends
 * on nothing but its ad count, so equal counts describe equal issues.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "tools/dbase_writer.h"

namespace kleinweb::fuzz {

namespace {
CheckHandler checkHandler = &AbortingCheckHandler;

// Lowest byte first, the order in which the conversion target's U32 reads it: 700 (0x2BC) becomes
// BC 02 00 00.
void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace

void SetCheckHandler(CheckHandler handler) { checkHandler = handler ? handler : &AbortingCheckHandler; }

void AbortingCheckHandler(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// If the installed handler returns, so does this, and the target runs on past the broken
// condition; only the default handler ends the process here.
void CheckFailed(const char* condition, const char* file, int line) { checkHandler(condition, file, line); }

SampleIssue MakeSampleIssue(int ads) {
  using tools::DbfFieldSpec;
  tools::DbfWriter categories({{"Rubrik", 'C', 4}, {"Haupt", 'C', 30}, {"AnzText", 'C', 40}});
  categories.AddRecord({"0100", "Computer", "Hardware"});
  categories.AddRecord({"0101", "Computer", "Software f\x81r DOS"});
  categories.AddRecord({"0203", "Elektronik", "Bauteile & Ger\x84te"});
  categories.AddRecord({"0300", "Verschiedenes", "<B>Sonstiges</B>"});

  tools::DbfWriter issue({{"AktAnzNr", 'C', 16},
                          {"Art", 'C', 1},
                          {"Titelthem", 'C', 40},
                          {"Vorname", 'C', 15},
                          {"Name", 'C', 20},
                          {"Ort", 'C', 20},
                          {"Pseudo", 'C', 10},
                          {"Telefon", 'C', 15},
                          {"Strasse", 'C', 25},
                          {"Fax", 'C', 15},
                          {"PLZ", 'C', 5},
                          {"Vermerk", 'C', 20},
                          {"Postland", 'C', 3},
                          {"MemoText", 'M', 10}});
  tools::DbtWriter memos;
  // Text 3 opens a listing it never closes and text 4 closes one it never opened, so the markers
  // do not pair up within a memo.
  const std::string memoTexts[] = {
      "Verkaufe 486er mit 8 MB.\r\nPreis VB.",
      "Suche Schaltplan f\x81r Netzteil \x84hnlich 7805.\r\n#PROGEIN\r\n10 PRINT \"<HALLO>\"\r\n20 GOTO 10\r\n"
      "#PROGAUS\r\nDanke!",
      "Gebe ab: Widerst\x84nde, Kondensatoren \x15 5 \xE1 Satz.",
      "Frage: Wer kennt \xAE" "Turbo Pascal\xAF 5.5?\r\n#PROGEIN\r\nprogram x; begin end.",
      "Antwort: Handbuch liegt vor.\r\n#PROGAUS\r\nEnde.",
      "Information \x8E\x94\x99\x9A \xA0 \x85\x8A\x82 und Tabs\tda.",
  };
  const char* const keys[] = {"1997010 0101-002", "1997010 0203-017", "1997010 0100-001",
                              "1997010 0101-001", "1997010 0999-005", "1997010 0300-003"};
  const char* const types[] = {"B", "S", "I", "F", "A", "x"};
  for (int i = 0; i < ads; ++i) {
    int k = i % 6;
    // Only ad 5 goes without a memo; ad 11, also k = 5, gets text 5.
    std::string memo = k == 5 && i < 6 ? std::string() : tools::DbtWriter::FieldValue(memos.AddMemo(memoTexts[k]));
    std::string key = keys[k];
    // Replaces the last digit of the 16-character key. Keys may still repeat: ad 7 becomes
    // 0203-017, the key of ad 1.
    if (i >= 6) key[15] = static_cast<char>('0' + i % 10);
    issue.AddRecord({key, types[k], "Titel \x81" + std::to_string(i), "Hans", "M\x81ller", "Bonn", "", "0228 12345",
                     "Hauptstr. 1", "", "53111", "<I>abends</I>", "D", memo},
                    /*deleted=*/k == 3);
  }
  return SampleIssue{categories.Bytes(), issue.Bytes(), memos.Bytes()};
}

std::string EncodeConversionInput(std::uint8_t options, std::uint8_t faultKind, std::uint8_t faultIndex,
                                  std::string_view table, std::string_view memo) {
  std::string out;
  out += static_cast<char>(options);
  out += static_cast<char>(faultKind);
  out += static_cast<char>(faultIndex);
  // The length marks where the table ends; the memo needs none, as it takes the remaining bytes.
  PutU32(out, static_cast<std::uint32_t>(table.size()));
  out.append(table);
  out.append(memo);
  return out;
}

}  // namespace kleinweb::fuzz

// The per-ad text work of the walk: cleaning an ad record's eleven fields (ReadAdFields), escaping
// field-sized texts into a page (AppendHtmlText), on texts of the lengths and padding ads have, and the
// progress line on a screen that shows nothing (ShowProgressLine).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "console/status_lines.h"
#include "console/text_screen.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "table/dbf_table.h"
#include "testing/memory_files.h"
#include "text/html_text.h"
#include "tools/dbase_writer.h"
#include "walk/record_fields.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

// One ad's texts, as the block and the contents entry escape them: short numbers, names, a title.
const std::vector<std::string> kTexts = {
    "1997-01-0203-017", "Messen und Werkzeug", "L\xF6tkolben", "Bastler", "Klaus", "Br\xFC" "ckner",
    "0231/5566778", "Lindenweg 12", "", "44137", "Dortmund", "nur abends", "D",
    "Verkaufe L\xF6tstation 80 W, kaum benutzt", "0203", "017", "Suche \"Elektor\" 1985 <komplett>",
};

void BM_AppendHtmlText(benchmark::State& state) {
  std::string html;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // In practice clear() keeps the string's capacity, so after the first pass the loop times the
    // escaping and not the growth of the page string.
    html.clear();
    for (const std::string& text : kTexts) {
      AppendHtmlText(html, text);
      // Counts the source bytes, not the longer escaped output. The empty text adds no bytes here
      // but is still one of the 17 items per iteration.
      bytes += static_cast<std::int64_t>(text.size());
    }
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTexts.size()));
}

void BM_ReadAdFields(benchmark::State& state) {
  tools::DbfWriter writer({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0},      {"Titelthem", 'C', 50, 0},
                           {"Vorname", 'C', 15, 0},  {"Name", 'C', 20, 0},    {"Strasse", 'C', 25, 0},
                           {"PLZ", 'C', 5, 0},       {"Ort", 'C', 20, 0},     {"Postland", 'C', 3, 0},
                           {"Telefon", 'C', 16, 0},  {"Fax", 'C', 16, 0},     {"Pseudo", 'C', 14, 0},
                           {"Vermerk", 'C', 30, 0},  {"MemoText", 'M', 10, 0}});
  // Values follow the order of the field list above, with Fax empty. The umlauts are code page 437
  // bytes (\x94, \x81), unlike the Latin-1 ones in kTexts.
  writer.AddRecord({"1997-01-0203-017", "B", "Verkaufe L\x94tstation 80 W", "Klaus", "Br\x81" "ckner",
                    "Lindenweg 12", "44137", "Dortmund", "D", "0231/5566778", "", "Bastler", "nur abends",
                    "17"});
  MemoryFileSystem fs;
  fs.PutFile("1997-01.dbf", writer.Bytes());
  SilentTerminal silent;
  TextScreen textScreen(silent);
  // Declared after fs and textScreen so that it is destroyed before them; its screen part keeps a
  // reference to textScreen.
  auto run = std::make_unique<RunState>(fs, textScreen);
  if (!OpenTable(fs, run->source.issueTable, "1997-01.dbf").IsOk()) {
    // SkipWithError only marks the run as failed and does not leave the function, hence the
    // return.
    state.SkipWithError("the table does not open");
    return;
  }
  // Positioned once, outside the timed loop: every iteration cleans the same record 1 again.
  GotoRecord(run->source.issueTable, 1);
  for (auto _ : state) {
    ReadAdFields(run->ad, run->source.issueTable, run->memo.memoSpans);
    benchmark::DoNotOptimize(run->ad.Titelthem.data());
  }
  // An item is one field, not one ad, so the rate reads as fields per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(AdFieldsRead - 1));
  CloseTable(run->source.issueTable);
}

void BM_ShowProgressLine(benchmark::State& state) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  run->screen.statusRow = 6;
  constexpr std::int32_t count = 100000;
  run->ad.recordCounter = 0;
  for (auto _ : state) {
    // Runs from 1 to count and starts over: 99999 gives 100000, then 100000 % 100000 + 1 gives 1.
    // The count stays the same, so the line's middle is built only on the first call, and done ==
    // count comes once in 100000 calls.
    run->ad.recordCounter = run->ad.recordCounter % count + 1;
    ShowProgressLine(run->screen, run->ad.recordCounter, count);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_AppendHtmlText);
BENCHMARK(BM_ReadAdFields);
BENCHMARK(BM_ShowProgressLine);

}  // namespace
}  // namespace kleinweb

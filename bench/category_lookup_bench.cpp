// The category lookup of the walk: an issue of one ad per category, the ads in key order and the
// category table in the reverse order of the codes, each lookup finding a category that begins. One
// iteration opens the table and looks every category up once, the table's one reading included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "table/dbf_table.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/ad_window.h"
#include "walk/category_lookup.h"

namespace kleinweb {
namespace {

// Four characters for category i: a letter and three digits, 26,000 codes in all.
std::string CodeOf(int i) {
  char code[8];
  std::snprintf(code, sizeof code, "%c%03d", 'A' + i / 1000 % 26, i % 1000);
  return code;
}

void BM_LookUpEveryCategory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tools::DbfWriter writer({{"Rubrik", 'C', 4, 0}, {"Haupt", 'C', 30, 0}, {"AnzText", 'C', 40, 0}});
  for (int i = count - 1; i >= 0; --i) writer.AddRecord({CodeOf(i), "Haupt " + CodeOf(i / 100), "Rubrik " + CodeOf(i)});
  MemoryFileSystem fs;
  fs.PutFile("RUBRIK.DBF", writer.Bytes());
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) keys.push_back("1997-01 " + CodeOf(i) + "-001");

  for (auto _ : state) {
    CategoryTable categories;
    if (!OpenTable(fs, categories.table, "RUBRIK.DBF").IsOk()) {
      state.SkipWithError("the table does not open");
      return;
    }
    AdWindow ad;
    for (const std::string& key : keys) {
      ad.currentKey = key;
      benchmark::DoNotOptimize(LookUpAdCategory(ad, categories));
      StepMainCategory(ad);
    }
    CloseTable(categories.table);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LookUpEveryCategory)->Arg(2500)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kleinweb

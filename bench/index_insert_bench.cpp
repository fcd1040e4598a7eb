// Index insertion: IndexAdd of issue-like keys into a new index file, in ascending and in random key
// order, with the 32-page cache and with the 8 MB page buffer the run gives the index (second
// argument: buffer pages), and the walk over the finished index. Counters give the page transfers per
// key and the page reads the page buffer served.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "bench_support.h"
#include "index/index_file.h"

namespace kleinweb {
namespace {

constexpr std::int16_t kKeyLength = 16;

void InsertAll(benchmark::State& state, const std::vector<std::string>& keys) {
  bench::ScratchDir dir;
  const std::string path = dir / "TEMP.NDX";
  std::vector<ShortString> texts(keys.begin(), keys.end());
  IndexStats stats;
  for (auto _ : state) {
    auto index = std::make_unique<IndexFile>();
    IndexUsePageBuffer(*index, static_cast<std::size_t>(state.range(1)));
    IndexCreate(HostFileSystem(), *index, path, "AktAnzNr", kKeyLength, 'C');
    for (std::size_t i = 0; i < texts.size(); ++i) IndexAdd(*index, texts[i], static_cast<std::int32_t>(i + 1));
    IndexClose(*index);  // the page buffer's last writes are part of the insertion
    stats = index->stats;
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(texts.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["reads/key"] = static_cast<double>(stats.pagesRead) / n;
  state.counters["writes/key"] = static_cast<double>(stats.pagesWritten) / n;
  state.counters["write transfers/key"] = static_cast<double>(stats.writeTransfers) / n;
  state.counters["buffered/key"] = static_cast<double>(stats.pagesFromBuffer) / n;
}

void BM_IndexInsertAscending(benchmark::State& state) {
  InsertAll(state, bench::AscendingKeys(static_cast<std::size_t>(state.range(0))));
}

void BM_IndexInsertRandom(benchmark::State& state) {
  InsertAll(state, bench::Shuffled(bench::AscendingKeys(static_cast<std::size_t>(state.range(0))), 20240601));
}

void BM_IndexWalk(benchmark::State& state) {
  bench::ScratchDir dir;
  const auto keys = bench::Shuffled(bench::AscendingKeys(static_cast<std::size_t>(state.range(0))), 7);
  auto index = std::make_unique<IndexFile>();
  IndexCreate(HostFileSystem(), *index, dir / "TEMP.NDX", "AktAnzNr", kKeyLength, 'C');
  for (std::size_t i = 0; i < keys.size(); ++i) IndexAdd(*index, keys[i], static_cast<std::int32_t>(i + 1));
  for (auto _ : state) {
    std::int64_t sum = IndexMove(*index, MoveFirst);
    for (std::size_t i = 1; i < keys.size(); ++i) sum += IndexMove(*index, MoveNext);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
  IndexClose(*index);
}

// Buffer pages: none, and the run's 16384 (8 MB).
BENCHMARK(BM_IndexInsertAscending)->ArgsProduct({{10000, 100000}, {0, 16384}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexInsertRandom)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 16384}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_IndexWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kleinweb

// A million random 16-byte keys: IndexAdd of each into a new index file, then the walk over all of them
// with MoveFirst and MoveNext. Counters give the time per insertion and per step of the walk, and the
// page transfers of each phase (a page read is a cache miss; a page write is an eviction of a changed
// page or the first store of a new one).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "index/index_file.h"

namespace kleinweb {
namespace {

constexpr std::int16_t kKeyLength = 16;

std::vector<ShortString> RandomKeys(std::size_t count, std::uint32_t seed) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  bench::Lcg random(seed);
  std::vector<ShortString> keys(count, ShortString(kKeyLength, ' '));
  for (ShortString& key : keys) {
    for (char& c : key) c = alphabet[random.Next() % (sizeof alphabet - 1)];
  }
  return keys;
}

void BM_IndexMillionRandomKeys(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<ShortString> keys = RandomKeys(count, 20240601);
  bench::ScratchDir dir;
  const std::string path = dir / "TEMP.NDX";
  double insertSeconds = 0, walkSeconds = 0;
  IndexStats afterInsert, afterWalk;
  std::int64_t fileBytes = 0;
  for (auto _ : state) {
    auto index = std::make_unique<IndexFile>();
    IndexCreate(HostFileSystem(), *index, path, "AktAnzNr", kKeyLength, 'C');
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) IndexAdd(*index, keys[i], static_cast<std::int32_t>(i + 1));
    auto inserted = std::chrono::steady_clock::now();
    afterInsert = index->stats;
    std::int64_t sum = IndexMove(*index, MoveFirst);
    for (std::size_t i = 1; i < count; ++i) sum += IndexMove(*index, MoveNext);
    benchmark::DoNotOptimize(sum);
    auto walked = std::chrono::steady_clock::now();
    afterWalk = index->stats;
    IndexClose(*index);
    insertSeconds = std::chrono::duration<double>(inserted - start).count();
    walkSeconds = std::chrono::duration<double>(walked - inserted).count();
    state.PauseTiming();
    fileBytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(count);
  state.counters["us/insert"] = insertSeconds * 1e6 / n;
  state.counters["insert reads"] = static_cast<double>(afterInsert.pagesRead);
  state.counters["insert writes"] = static_cast<double>(afterInsert.pagesWritten);
  state.counters["ns/walk step"] = walkSeconds * 1e9 / n;
  state.counters["walk reads"] = static_cast<double>(afterWalk.pagesRead - afterInsert.pagesRead);
  state.counters["walk writes"] = static_cast<double>(afterWalk.pagesWritten - afterInsert.pagesWritten);
  state.counters["file pages"] = static_cast<double>(fileBytes / IndexPageSize);
}

BENCHMARK(BM_IndexMillionRandomKeys)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kleinweb

// Memo conversion per megabyte: ConvertMemo over a memo file of issue-like texts into a page on
// /dev/null, so that the figure is the conversion and its reads, not the disk.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "site/classic/memo_text.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

constexpr std::int32_t kMemoBlock = 512;

struct MemoFile {
  std::vector<std::int32_t> offsets;
  std::int64_t textBytes = 0;
};

MemoFile WriteMemos(const std::string& path, std::size_t count, std::size_t length) {
  tools::DbtFileWriter writer;
  writer.Open(path);
  MemoFile file;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = bench::MemoText(length, i % 16 == 0, static_cast<std::uint32_t>(i));
    file.offsets.push_back(writer.AddMemo(text) * kMemoBlock);
    file.textBytes += static_cast<std::int64_t>(text.size());
  }
  writer.Finish();
  return file;
}

// Converts `count` memos of `length` bytes each, one after the other as the walk does.
void Convert(benchmark::State& state, std::size_t count, std::size_t length) {
  bench::ScratchDir dir;
  const MemoFile memos = WriteMemos(dir / "T.DBT", count, length);
  SilentTerminal silent;
  TextScreen textScreen(silent);
  auto run = std::make_unique<RunState>(HostFileSystem(), textScreen);
  ReserveBuffers(run->page);
  run->memo.memoFile.Open(HostFileSystem(), dir / "T.DBT", OpenMode::Read);
  run->page.pageFile.Create(HostFileSystem(), "/dev/null");
  for (auto _ : state) {
    for (std::int32_t offset : memos.offsets) {
      run->ad.memoOffset = offset;
      ConvertMemo(run->memo, run->page, run->ad);
    }
  }
  state.SetBytesProcessed(state.iterations() * memos.textBytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

void BM_ConvertMemo1K(benchmark::State& state) { Convert(state, 1024, 1024); }
void BM_ConvertMemo200(benchmark::State& state) { Convert(state, 4096, 200); }
void BM_ConvertMemo64K(benchmark::State& state) { Convert(state, 16, 64 * 1024); }

BENCHMARK(BM_ConvertMemo1K);
BENCHMARK(BM_ConvertMemo200);
BENCHMARK(BM_ConvertMemo64K);

// The same long memos with each way of scanning the processor has, side by side in one run.
void ConvertWith(benchmark::State& state, MemoScan scan) {
  if (!UseMemoScan(scan)) {
    state.SkipWithError("this processor lacks that scan");
    return;
  }
  Convert(state, 16, 64 * 1024);
  UseMemoScan(MemoScan::Widest);
}

BENCHMARK_CAPTURE(ConvertWith, 64K_Basic, MemoScan::Basic);
BENCHMARK_CAPTURE(ConvertWith, 64K_Mapping16, MemoScan::Mapping16);
BENCHMARK_CAPTURE(ConvertWith, 64K_Mapping32, MemoScan::Mapping32);
BENCHMARK_CAPTURE(ConvertWith, 64K_Chunks64, MemoScan::Chunks64);

}  // namespace
}  // namespace kleinweb

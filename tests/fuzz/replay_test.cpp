// Every committed seed and every input of a fixed fuzz finding goes through its target's checks again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace kleinweb::fuzz {
namespace {

using Body = int (*)(const std::uint8_t*, std::size_t);

// ADD_FAILURE_AT is non-fatal and places the failure at the check that broke, not here. The
// function returns normally, so it does not stop the replay itself.
void RecordFailure(const char* condition, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << "invariant broken: " << condition;
}

// A target without one of the two folders is skipped quietly, and subfolders are not entered.
std::vector<std::filesystem::path> Inputs(const std::string& target) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"corpus", "regressions"}) {
    std::filesystem::path dir = std::filesystem::path(KLEINWEB_SOURCE_DIR) / "fuzz" / folder / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const std::string& target, Body body, bool seedsRequired = true) {
  SetCheckHandler(&RecordFailure);
  std::vector<std::filesystem::path> files = Inputs(target);
  if (seedsRequired) {
    // Without this, an empty or misnamed folder would pass with nothing replayed.
    EXPECT_FALSE(files.empty()) << "no seeds for " << target;
  }
  for (const auto& path : files) {
    // Names the input in each failure, which otherwise shows only the place of the check.
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  SetCheckHandler(nullptr);
}

// The name selects the input folders, and each target here needs at least one file.
TEST(FuzzReplay, Table) { Replay("table", &TableOneInput); }
TEST(FuzzReplay, Memo) { Replay("memo", &MemoOneInput); }
TEST(FuzzReplay, Overview) { Replay("overview", &OverviewOneInput); }
TEST(FuzzReplay, Conversion) { Replay("conversion", &ConversionOneInput); }

}  // namespace
}  // namespace kleinweb::fuzz

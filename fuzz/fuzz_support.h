// Shared pieces of the fuzz targets: the check that reports a broken invariant, a small valid issue to
// start mutating from, and the layout of the conversion target's input.
//
// Each target's body is a plain function (TableOneInput, ...) so that the replay test can run the
// committed seeds and the inputs of fixed crashes through exactly the same checks without libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kleinweb::fuzz {

// Called with the failed condition; the default prints it and aborts (a crash for libFuzzer). The
// replay test installs a handler that records a test failure instead.
using CheckHandler = void (*)(const char* condition, const char* file, int line);
void SetCheckHandler(CheckHandler handler);
[[noreturn]] void AbortingCheckHandler(const char* condition, const char* file, int line);
void CheckFailed(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) ::kleinweb::fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
  } while (0)

// The bodies of the four targets.
int TableOneInput(const std::uint8_t* data, std::size_t size);
int MemoOneInput(const std::uint8_t* data, std::size_t size);
int OverviewOneInput(const std::uint8_t* data, std::size_t size);
int ConversionOneInput(const std::uint8_t* data, std::size_t size);

// A small issue as the database application writes it: a category table, an issue table of a handful
// of ads in three categories (out of key order, one deleted, one with an unknown category, one without
// memo) and its memo file with umlauts, line breaks and a listing.
struct SampleIssue {
  std::string categoryTable;  // RUBRIK.DBF
  std::string issueTable;     // 1997-01.DBF
  std::string memoFile;       // 1997-01.DBT
};
SampleIssue MakeSampleIssue(int ads = 6);

// The conversion target's input, byte by byte:
//   0      options: bits 0-1 the page size parameter (none, "0", "1", "300"); bit 2 an overview page
//          listing two other issues exists before the run; bit 3 the category table is missing
//   1      fault: 0 none; otherwise the kind of operation that fails, 1 + its place in the target's list
//          (taken modulo the list's length)
//   2      which matching operation fails, counted from 1 (0 counts as 1)
//   3-6    length of the issue table, u32 little-endian (cut to what the input holds)
//   7-     the issue table, then the memo file (the rest)
inline constexpr std::size_t ConversionHeaderLength = 7;
std::string EncodeConversionInput(std::uint8_t options, std::uint8_t faultKind, std::uint8_t faultIndex,
                                  std::string_view table, std::string_view memo);

}  // namespace kleinweb::fuzz

// A table's worth of entries: 100,000 ad keys in random order, indexed in a real file, walked in key
// order, and the closed file read back independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "ndx_reader.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

using testing_ndx::NdxEntry;
using testing_ndx::NdxImage;

TEST(IndexLargeTest, HundredThousandRecordsWalkInKeyOrderWithoutRepeatOrGap) {
  testing_support::TempDir dir;
  const std::string path = dir / "TEMP1.NDX";

  // Keys shaped like "AktAnzNr": issue, category code, ad number; a few hundred of them twice.
  constexpr int Records = 100000;
  std::mt19937 rng(4711);
  std::vector<std::string> keys;
  keys.reserve(Records);
  for (int i = 0; keys.size() < Records; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%04d-%02d %04d-%03d", 1990 + i / 12000 % 10, i / 1000 % 12 + 1, i / 100 % 9999,
                  i % 1000);
    keys.emplace_back(key);
    if (i % 337 == 0 && keys.size() < Records) keys.emplace_back(key);
  }
  std::shuffle(keys.begin(), keys.end(), rng);

  FailureRecord failures;
  auto index = testing_support::ReportingIndex(failures);
  ASSERT_TRUE(IndexCreate(HostFileSystem(), *index, path, "AktAnzNr", 16, 'C', true).IsOk());
  for (int r = 1; r <= Records; ++r) IndexAdd(*index, keys[static_cast<std::size_t>(r - 1)], r);

  // The expected walk: records in key order, equal keys in record order.
  std::vector<std::int32_t> order(Records);
  for (int r = 0; r < Records; ++r) order[static_cast<std::size_t>(r)] = r + 1;
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return keys[static_cast<std::size_t>(a - 1)] < keys[static_cast<std::size_t>(b - 1)];
  });

  // The run's walk: MoveFirst once, then MoveNext, as many times as there are records.
  std::vector<bool> seen(Records + 1, false);
  for (int i = 0; i < Records; ++i) {
    std::int32_t r = IndexMove(*index, i == 0 ? MoveFirst : MoveNext);
    ASSERT_GE(r, 1);
    ASSERT_LE(r, Records);
    ASSERT_FALSE(seen[static_cast<std::size_t>(r)]) << "record " << r << " again at step " << i;
    seen[static_cast<std::size_t>(r)] = true;
    ASSERT_EQ(r, order[static_cast<std::size_t>(i)]) << "step " << i;
    ASSERT_FALSE(index->atEnd);
  }
  EXPECT_EQ(IndexMove(*index, MoveNext), order.back());
  EXPECT_TRUE(index->atEnd);
  IndexClose(*index);
  EXPECT_FALSE(failures.HasFailure());

  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  NdxImage image(bytes.str());
  EXPECT_EQ(image.CheckStructure(), "");
  std::vector<NdxEntry> walked = image.Walk();
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(Records));
  for (std::size_t i = 0; i < walked.size(); ++i) {
    ASSERT_EQ(walked[i].record, order[i]) << "entry " << i;
    ASSERT_EQ(walked[i].key, keys[static_cast<std::size_t>(order[i] - 1)]) << "entry " << i;
  }

  // The exclusive create never takes over a name that exists.
  auto second = std::make_unique<IndexFile>();
  EXPECT_TRUE(IndexCreate(HostFileSystem(), *second, path, "AktAnzNr", 16, 'C', true).IsSystem(EEXIST));
  IndexClose(*second);
}

}  // namespace
}  // namespace kleinweb

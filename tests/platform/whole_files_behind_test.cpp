// Files written behind: the same files with the same bytes, and the same first failure, whether a
// thread of its own writes them or the caller does, however little the queue may hold.
#include "platform/whole_files_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/status.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

using testing_support::TempDir;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sizes from nothing to past the smallest bound below, so that the caller waits for room often.
std::string BytesOf(int file) {
  std::string bytes(static_cast<std::size_t>(file * 37 % 3000), '\0');
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>('a' + (file + at) % 26);
  return bytes;
}

struct Way {
  bool ownThread;
  std::size_t heldBytes;
};

class WholeFilesBehindTest : public ::testing::TestWithParam<Way> {};

constexpr int Files = 300;

TEST_P(WholeFilesBehindTest, WritesEveryFileWhole) {
  TempDir dir;
  {
    WholeFilesBehind files(HostFileSystem(), GetParam().ownThread, GetParam().heldBytes);
    for (int file = 0; file < Files; ++file) {
      ASSERT_TRUE(files.Write(dir / ("f" + std::to_string(file)), BytesOf(file)).IsOk());
    }
    EXPECT_TRUE(files.Finish().IsOk());
  }
  for (int file = 0; file < Files; ++file) {
    const std::string path = dir / ("f" + std::to_string(file));
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(Contents(path), BytesOf(file)) << path;
  }
}

TEST_P(WholeFilesBehindTest, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  TempDir dir;
  const std::string taken = dir / "f120";
  { std::ofstream(taken, std::ios::binary) << "held"; }
  WholeFilesBehind files(HostFileSystem(), GetParam().ownThread, GetParam().heldBytes);
  int refused = 0;
  for (int file = 0; file < Files; ++file) {
    // A file in a missing directory fails too, but after the first failure.
    const std::string path = file == 200 ? dir / "missing/f200" : dir / ("f" + std::to_string(file));
    if (!files.Write(path, BytesOf(file)).IsOk()) ++refused;
  }
  const Status finished = files.Finish();
  ASSERT_FALSE(finished.IsOk());
  EXPECT_EQ(finished.Path(), taken);
  EXPECT_EQ(finished.SystemCode(), EEXIST);
  EXPECT_EQ(Contents(taken), "held");  // never replaced
  if (!GetParam().ownThread) {
    EXPECT_EQ(refused, Files - 120);
  }
  for (int file = 0; file < Files; ++file) {
    if (file == 120 || file == 200) continue;
    const std::string path = dir / ("f" + std::to_string(file));
    EXPECT_EQ(std::filesystem::exists(path), file < 120) << path;
    if (file < 120) {
      EXPECT_EQ(Contents(path), BytesOf(file)) << path;
    }
  }
  EXPECT_EQ(files.Write(dir / "later", "x").Path(), taken);  // refused from then on
  EXPECT_FALSE(std::filesystem::exists(dir / "later"));
}

TEST(WholeFilesBehind, EndingWritesWhatIsQueued) {
  TempDir dir;
  {
    WholeFilesBehind files(HostFileSystem(), true, 1024 * 1024);
    for (int file = 0; file < Files; ++file)
      ASSERT_TRUE(files.Write(dir / ("f" + std::to_string(file)), BytesOf(file)).IsOk());
  }
  for (int file = 0; file < Files; ++file)
    EXPECT_EQ(Contents(dir / ("f" + std::to_string(file))), BytesOf(file));
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeFilesBehindTest,
                         ::testing::Values(Way{false, 4096}, Way{true, 1}, Way{true, 4096},
                                           Way{true, 1024 * 1024}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::string(info.param.ownThread ? "Thread" : "Caller") + "Holding" +
                                  std::to_string(info.param.heldBytes);
                         });

}  // namespace
}  // namespace kleinweb

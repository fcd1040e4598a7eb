// Whole files behind: the same files with the same bytes, and the same first failure, whether lanes
// write them or the caller does, however many lanes and however little the queue may hold.
#include "platform/whole_files_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/status.h"
#include "support/temp_dir.h"
#include "testing/faulty_files.h"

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
  int lanes;
  std::size_t heldBytes;
};

class WholeFilesBehindTest : public ::testing::TestWithParam<Way> {};

constexpr int Files = 300;

TEST_P(WholeFilesBehindTest, WritesEveryFileWhole) {
  TempDir dir;
  {
    WholeFilesBehind files(HostFileSystem(), GetParam().lanes, GetParam().heldBytes);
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
  WholeFilesBehind files(HostFileSystem(), GetParam().lanes, GetParam().heldBytes);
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
  // Every file before the first failure is written; behind it, one lane leaves every file out, more
  // lanes may have written some.
  for (int file = 0; file < Files; ++file) {
    if (file == 120 || file == 200) continue;
    const std::string path = dir / ("f" + std::to_string(file));
    if (file < 120) {
      EXPECT_EQ(Contents(path), BytesOf(file)) << path;
    } else if (GetParam().lanes <= 1) {
      EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
  }
  if (GetParam().lanes == 0) {
    EXPECT_EQ(refused, Files - 120);
  }
  EXPECT_EQ(files.Write(dir / "later", "x").Path(), taken);  // refused from then on
  EXPECT_FALSE(std::filesystem::exists(dir / "later"));
}

// The destructor writes what is queued; after Finish, a file is written at once on the caller's
// thread, so that it comes into being after every file before it.
TEST(WholeFilesBehind, EndingWritesWhatIsQueuedAndWhatComesAfter) {
  TempDir dir;
  {
    WholeFilesBehind files(HostFileSystem(), 2, 1024 * 1024);
    for (int file = 0; file < Files; ++file)
      ASSERT_TRUE(files.Write(dir / ("f" + std::to_string(file)), BytesOf(file)).IsOk());
  }
  for (int file = 0; file < Files; ++file)
    EXPECT_EQ(Contents(dir / ("f" + std::to_string(file))), BytesOf(file));

  WholeFilesBehind files(HostFileSystem(), 2, 1024 * 1024);
  for (int file = 0; file < Files; ++file)
    ASSERT_TRUE(files.Write(dir / ("g" + std::to_string(file)), BytesOf(file)).IsOk());
  ASSERT_TRUE(files.Finish().IsOk());
  ASSERT_TRUE(files.Write(dir / "last", "end").IsOk());
  EXPECT_EQ(Contents(dir / "last"), "end");
  for (int file = 0; file < Files; ++file)
    EXPECT_EQ(Contents(dir / ("g" + std::to_string(file))), BytesOf(file));
}

// Memory running out on a lane is thrown to the caller, as a caller's own write would throw it, and
// every file before the one that ran out is written.
TEST_P(WholeFilesBehindTest, MemoryRunningOutReachesTheCaller) {
  class OutOfMemoryFiles : public FaultyFileSystem {
   public:
    explicit OutOfMemoryFiles(std::string path)
        : FaultyFileSystem(HostFileSystem()), path_(std::move(path)) {}
    Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                  std::unique_ptr<RawFile>& file) override {
      if (path == path_) throw std::bad_alloc();
      return HostFileSystem().Create(path, exclusive, permissions, file);  // the host's, safe on any thread
    }

   private:
    const std::string path_;
  };
  TempDir dir;
  OutOfMemoryFiles fs(dir / "f150");
  WholeFilesBehind files(fs, GetParam().lanes, GetParam().heldBytes);
  EXPECT_THROW(
      {
        for (int file = 0; file < Files; ++file)
          files.Write(dir / ("f" + std::to_string(file)), BytesOf(file));
        files.Finish();
      },
      std::bad_alloc);
  for (int file = 0; file < 150; ++file)
    EXPECT_EQ(Contents(dir / ("f" + std::to_string(file))), BytesOf(file));
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeFilesBehindTest,
                         ::testing::Values(Way{0, 4096}, Way{1, 1}, Way{1, 4096}, Way{2, 1}, Way{2, 4096},
                                           Way{3, 1024 * 1024}),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::to_string(info.param.lanes) + "LanesHolding" +
                                  std::to_string(info.param.heldBytes);
                         });

}  // namespace
}  // namespace kleinweb

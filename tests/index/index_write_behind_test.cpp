// An index whose page writes are done behind (as a run does it on real files), with a page buffer far
// smaller than the index, so that pages leave the buffer for the file and come back while their writes
// may still be queued: the same answers on the way and the same file bytes at the close as when every
// write is done at once. The writes are slowed now and then, so that the queue fills up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "index/index_file.h"
#include "platform/files.h"
#include "platform/io_status.h"
#include "platform/write_behind.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

using testing_support::TempDir;

// Real files whose every 16th write takes a millisecond more.
class SlowWrites : public FileSystem {
 public:
  std::unique_ptr<RawFile> Open(const std::string& path, OpenMode mode, int& err) override {
    return Wrap(PosixFileSystem().Open(path, mode, err));
  }
  std::unique_ptr<RawFile> Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                  int& err) override {
    return Wrap(PosixFileSystem().Create(path, exclusive, permissions, err));
  }
  int Remove(const std::string& path) override { return PosixFileSystem().Remove(path); }
  int MakeDirectory(const std::string& path) override { return PosixFileSystem().MakeDirectory(path); }
  int Rename(const std::string& from, const std::string& to) override { return PosixFileSystem().Rename(from, to); }
  int SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return PosixFileSystem().SetPermissions(path, permissions);
  }
  FileInfo Stat(const std::string& path) override { return PosixFileSystem().Stat(path); }
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    return PosixFileSystem().ListDirectory(path, names);
  }
  std::unique_ptr<FileLock> LockExclusive(const std::string& path, int& err) override {
    return PosixFileSystem().LockExclusive(path, err);
  }
  bool CanWriteDirectory(const std::string& path) override { return PosixFileSystem().CanWriteDirectory(path); }

 private:
  class File : public RawFile {
   public:
    File(std::unique_ptr<RawFile> inner, std::atomic<int>& writes) : inner_(std::move(inner)), writes_(writes) {}
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
      return inner_->ReadAt(offset, buffer, n, err);
    }
    std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) override {
      if (++writes_ % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return inner_->WriteAt(offset, buffer, n, err);
    }
    std::int64_t Size(int& err) override { return inner_->Size(err); }
    int Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    int Sync() override { return inner_->Sync(); }
    int Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<RawFile> inner_;
    std::atomic<int>& writes_;
  };
  std::unique_ptr<RawFile> Wrap(std::unique_ptr<RawFile> file) {
    if (!file) return file;
    return std::make_unique<File>(std::move(file), writes_);
  }
  std::atomic<int> writes_{0};
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Seeded insertions with a few deletions and searches; every answer, then the file's bytes.
std::vector<std::int64_t> RunIndex(const std::string& path, WriteBehind* writer) {
  ResetIoStatus();
  auto index = std::make_unique<IndexFile>();
  IndexUsePageBuffer(*index, 24);  // the index grows to some hundred pages
  EXPECT_EQ(IndexCreate(*index, path, "AktAnzNr", 16, 'C'), 0);
  if (writer) index->file.WriteBehindNow(*writer);
  std::vector<std::int64_t> answers;
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  std::int32_t records = 0;
  for (int step = 0; step < 12000; ++step) {
    const std::uint32_t what = next(100);
    const std::string key = "1997-01 " + std::to_string(1000 + next(9000)) + "-" + std::to_string(next(100));
    if (what < 90 || records == 0) {
      IndexAdd(*index, key, ++records);
    } else if (what < 93) {
      IndexUpdate(*index, key, static_cast<std::int32_t>(1 + next(static_cast<std::uint32_t>(records))), -2);
    } else {
      answers.push_back(IndexFind(*index, key));
      answers.push_back(IndexMove(*index, MoveNext));
    }
  }
  for (std::int32_t r = IndexMove(*index, MoveFirst); !index->atEnd; r = IndexMove(*index, MoveNext)) answers.push_back(r);
  answers.push_back(static_cast<std::int64_t>(index->stats.pagesRead));
  IndexClose(*index);
  EXPECT_FALSE(FirstIoFailure().has_value());
  return answers;
}

TEST(IndexWriteBehind, SameAnswersAndBytesAsWritingAtOnce) {
  TempDir dir;
  SlowWrites slow;
  ScopedFileSystem scope(slow);
  const std::vector<std::int64_t> plain = RunIndex(dir / "PLAIN.NDX", nullptr);
  WriteBehind writer;
  ASSERT_TRUE(writer.Start(16 * 1024, 8));
  const std::vector<std::int64_t> behind = RunIndex(dir / "BEHIND.NDX", &writer);
  EXPECT_GT(writer.WritesDone(), 500u);
  writer.Stop();
  EXPECT_EQ(behind, plain);
  const std::string plainBytes = ReadFile(dir / "PLAIN.NDX");
  EXPECT_GT(plainBytes.size(), 100u * 512u);
  EXPECT_TRUE(ReadFile(dir / "BEHIND.NDX") == plainBytes);
}

}  // namespace
}  // namespace kleinweb

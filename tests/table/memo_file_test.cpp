#include "table/memo_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

TEST(MemoFile, BlockPositions) {
  struct Case {
    std::int32_t block;
    std::int64_t offset;
  };
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  // Blocks past 2 GiB have their places: 64-bit positions.
  for (const Case& c :
       {Case{0, 0}, Case{1, 512}, Case{3, 1536}, Case{most / 512, most / 512 * 512},
        Case{most / 512 + 1, std::int64_t{1} << 31}, Case{most, std::int64_t{most} * 512}, Case{-1, 0},
        Case{std::numeric_limits<std::int32_t>::min(), 0}}) {
    EXPECT_EQ(MemoOffsetOfBlock(c.block), c.offset) << c.block;
  }
}

// A memo file of `size` bytes, byte n being n % 251, read from byte `offset` with pieces of at most
// `room` bytes until the file runs out: the pieces' lengths, and the bytes read in order.
struct PiecesRead {
  std::vector<std::size_t> lengths;
  std::string bytes;
  FailureRecord failures;  // where the memo file reported
};

PiecesRead ReadToEnd(std::size_t size, std::int32_t offset, std::size_t firstRead, std::size_t room) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i % 251);
  MemoryFileSystem fs;
  fs.PutFile("memo.dbt", content);
  PiecesRead read;
  ByteFile file;
  file.ReportFailuresTo(&read.failures);
  EXPECT_TRUE(file.Open(fs, "memo.dbt", OpenMode::Read).IsOk());
  MemoReader reader;
  reader.Start(file, offset, firstRead);
  std::vector<unsigned char> buffer(room);
  for (std::size_t got; (got = reader.ReadPiece(file, buffer.data(), room)) != 0;) {
    read.lengths.push_back(got);
    read.bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  file.Close();
  return read;
}

TEST(MemoFile, PiecesGrowFromTheFirstReadUpToTheBuffer) {
  // A first read of one block, then four times each read, at least 4 KB, at most the buffer's room.
  const PiecesRead read = ReadToEnd(512 + 100000, 512, 512, 30000);
  EXPECT_EQ(read.lengths, (std::vector<std::size_t>{512, 4096, 16384, 30000, 30000, 100000 - 80992}));
  std::string expected;
  for (std::size_t i = 512; i < 512 + 100000; ++i) expected += static_cast<char>(i % 251);
  EXPECT_EQ(read.bytes, expected);
}

TEST(MemoFile, AFileThatRunsOutIsTheRunsFailureNamingTheMemoFile) {
  // The memo's last piece is short; the read behind it finds nothing.
  const PiecesRead read = ReadToEnd(2048, 1536, 4096, 65528);
  EXPECT_EQ(read.lengths, (std::vector<std::size_t>{512}));
  ASSERT_TRUE(read.failures.HasFailure());
  EXPECT_EQ(read.failures.First().Path(), "memo.dbt");
  EXPECT_EQ(read.failures.First().Action(), "Lesen");
  EXPECT_EQ(read.failures.First().Kind(), StatusKind::EndOfFile);

  // A memo position past the file's end.
  const PiecesRead past = ReadToEnd(1024, 4096, 4096, 65528);
  EXPECT_TRUE(past.lengths.empty());
  EXPECT_TRUE(past.failures.HasFailure());
}

}  // namespace
}  // namespace kleinweb

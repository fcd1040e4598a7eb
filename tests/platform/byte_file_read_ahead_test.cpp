// The byte file's read-ahead: the same bytes, positions and results as plain reads, whatever
// mixture of sequential and other reads, seeks and writes; sequential reads fetched in few transfers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

struct Step {
  enum Kind { Read, Seek, Write, Truncate } kind;
  std::int64_t value;  // bytes to read, position, bytes to write (at the position), new size
};

// Every step's result: bytes read, position and the kind and system code of its Status.
std::vector<std::string> Replay(const std::vector<Step>& steps, std::size_t readAhead, const std::string& content) {
  MemoryFileSystem memory;
  memory.PutFile("t.dbf", content);
  ByteFile file;
  EXPECT_TRUE(file.Open(memory, "t.dbf", OpenMode::ReadWrite).IsOk());
  file.SetReadAhead(readAhead);
  std::vector<std::string> results;
  int written = 0;
  for (const Step& step : steps) {
    std::string result;
    Status status;
    switch (step.kind) {
      case Step::Read: {
        std::string bytes(static_cast<std::size_t>(step.value), '?');
        std::size_t got = 0;
        status = file.Read(bytes.data(), bytes.size(), got);
        bytes.resize(got);
        result = bytes;
        break;
      }
      case Step::Seek: status = file.Seek(step.value); break;
      case Step::Write:
        status = file.Write(
            std::string(static_cast<std::size_t>(step.value), static_cast<char>('A' + written++ % 26)));
        break;
      case Step::Truncate: status = file.Truncate(step.value); break;
    }
    results.push_back(result + "|" + std::to_string(file.Position()) + "|" +
                      std::to_string(static_cast<int>(status.Kind())) + "/" +
                      std::to_string(status.SystemCode()));
  }
  file.Close();
  results.push_back(memory.FileBytes("t.dbf"));
  return results;
}

TEST(ByteFileReadAhead, GivesWhatPlainReadsGive) {
  const std::string content = Pattern(50000);
  std::vector<Step> steps;
  // Records one after the other, across window ends and the end of the file.
  steps.push_back({Step::Seek, 97});
  for (int i = 0; i < 300; ++i) steps.push_back({Step::Read, 171});
  steps.push_back({Step::Read, 171});  // past the end: short, then nothing
  steps.push_back({Step::Read, 10});
  // Back to the start, a read larger than the window, then small ones.
  steps.push_back({Step::Seek, 0});
  steps.push_back({Step::Read, 5000});
  for (int i = 0; i < 20; ++i) steps.push_back({Step::Read, 3});
  // Jumps back and forth inside and outside what was fetched.
  for (std::int64_t at : {4000, 3990, 12000, 100, 49990, 20000}) {
    steps.push_back({Step::Seek, at});
    steps.push_back({Step::Read, 40});
    steps.push_back({Step::Read, 40});
  }
  // Writes between reads are seen by the reads that follow.
  steps.push_back({Step::Seek, 30000});
  steps.push_back({Step::Read, 100});
  steps.push_back({Step::Write, 50});
  steps.push_back({Step::Seek, 30000});
  steps.push_back({Step::Read, 100});
  steps.push_back({Step::Read, 100});
  steps.push_back({Step::Seek, 30150});
  steps.push_back({Step::Write, 20});
  steps.push_back({Step::Seek, 30100});
  steps.push_back({Step::Read, 100});
  // A truncation is seen as well.
  steps.push_back({Step::Truncate, 30120});
  steps.push_back({Step::Seek, 30050});
  steps.push_back({Step::Read, 100});
  steps.push_back({Step::Seek, 0});
  steps.push_back({Step::Read, 1});
  steps.push_back({Step::Read, 1});

  const std::vector<std::string> plain = Replay(steps, 0, content);
  for (std::size_t readAhead : {2u, 64u, 1000u, 4096u, 65536u, 1000000u}) {
    SCOPED_TRACE("read-ahead " + std::to_string(readAhead));
    const std::vector<std::string> ahead = Replay(steps, readAhead, content);
    ASSERT_EQ(ahead.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(ahead[i] == plain[i]) << "step " << i;
  }
}

TEST(ByteFileReadAhead, SequentialReadsTakeFewTransfersOthersOneEach) {
  MemoryFileSystem memory;
  memory.PutFile("t.dbf", Pattern(100000));
  FaultyFileSystem counting(memory);
  ByteFile file;
  ASSERT_TRUE(file.Open(counting, "t.dbf", OpenMode::Read).IsOk());
  file.SetReadAhead(65536);
  char record[250];
  std::size_t got = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(file.Read(record, sizeof record, got).IsOk());
    ASSERT_EQ(got, sizeof record);
  }
  EXPECT_LE(counting.Count(FaultOp::Read), 3);  // the first read, then two windows
  const std::int64_t before = counting.Count(FaultOp::Read);
  for (std::int64_t at : {10, 30000, 50000, 1000, 20000}) {  // outside the window kept last
    file.Seek(at);
    file.Read(record, 20, got);
  }
  EXPECT_EQ(counting.Count(FaultOp::Read), before + 5);
}

TEST(ByteFileReadAhead, AFailingFetchFailsTheReadAsAPlainReadWould) {
  MemoryFileSystem memory;
  memory.PutFile("t.dbf", Pattern(10000));
  FaultyFileSystem faulty(memory);
  FailureRecord failures;
  ByteFile file;
  file.ReportFailuresTo(&failures);
  ASSERT_TRUE(file.Open(faulty, "t.dbf", OpenMode::Read).IsOk());
  file.SetReadAhead(4096);
  char bytes[100];
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(bytes, 100, got).IsOk());
  faulty.FailNth(FaultOp::Read, "", 1, EIO);  // the next transfer: the window's fetch
  EXPECT_TRUE(file.Read(bytes, 100, got).IsSystem(EIO));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Position(), 100);
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "t.dbf");
  EXPECT_TRUE(file.Read(bytes, 100, got).IsOk());  // the file reads again once the system does
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(std::string(bytes, 100), Pattern(10000).substr(100, 100));
}

}  // namespace
}  // namespace kleinweb

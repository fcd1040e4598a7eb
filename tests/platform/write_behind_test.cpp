// Writes done behind: the files get the bytes of the plain writes, in call order, whatever the sizes;
// every other operation sees the bytes written; a failed write shows at a later write or at the close,
// as a failure to write that file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_file.h"
#include "platform/faulty_files.h"
#include "platform/io_status.h"
#include "platform/write_behind.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

namespace fs = std::filesystem;

using testing_support::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Three files written at once in pieces of every size around the blocks' and the file buffer's,
// with seeks back, reads and size queries in between: each ends as a plain file written the same way.
// Blocks smaller than the files' buffers take copies; blocks of the size a file's buffer grows to
// (256 KB) are exchanged for whole buffers.
class WriteBehindBlocks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WriteBehindBlocks, FilesGetThePlainWritesBytes) {
  TempDir dir;
  ResetIoStatus();
  WriteBehind writer;
  ASSERT_TRUE(writer.Start(GetParam(), 3));
  std::mt19937 random(5);
  ByteFile behind[3], plain[3];
  for (int f = 0; f < 3; ++f) {
    behind[f].WriteBehindWith(&writer);
    ASSERT_TRUE(behind[f].Create(dir / ("behind" + std::to_string(f))));
    ASSERT_TRUE(plain[f].Create(dir / ("plain" + std::to_string(f))));
  }
  for (int step = 0; step < 3000; ++step) {
    const int f = static_cast<int>(random() % 3);
    const unsigned what = random() % 20;
    if (what < 16) {
      // Sizes from a byte to several blocks, and more than the file's own 64 KB buffer now and then.
      std::size_t n = 1 + random() % (what == 0 ? 70000 : 9000);
      std::string bytes(n, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
      EXPECT_EQ(behind[f].Write(bytes.data(), n), n);
      EXPECT_EQ(plain[f].Write(bytes.data(), n), n);
    } else if (what < 18) {
      const std::int64_t size = plain[f].Size();
      EXPECT_EQ(behind[f].Size(), size);
      const std::int64_t at = size > 0 ? static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(size)) : 0;
      behind[f].Seek(at);
      plain[f].Seek(at);
    } else {
      std::string a(100, '?'), b(100, '?');
      a.resize(behind[f].Read(a.data(), a.size()));
      b.resize(plain[f].Read(b.data(), b.size()));
      EXPECT_TRUE(a == b) << "a read of " << a.size() << " and " << b.size() << " bytes differs";
      TakePendingIoError();
    }
  }
  for (int f = 0; f < 3; ++f) {
    EXPECT_TRUE(behind[f].Close());
    EXPECT_TRUE(plain[f].Close());
    const std::string name = std::to_string(f);
    const std::string got = ReadFile(dir / ("behind" + name)), expected = ReadFile(dir / ("plain" + name));
    EXPECT_TRUE(got == expected) << "file " << f << ": " << got.size() << " bytes against " << expected.size();
  }
  EXPECT_GT(writer.WritesDone(), 100u);
  writer.Stop();
  EXPECT_FALSE(FirstIoFailure().has_value());
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, WriteBehindBlocks, ::testing::Values(std::size_t{4096}, std::size_t{256 * 1024}));

// A write the system refuses, early or as the last one: the run's failure names the file and says it
// could not be written. An early one shows at a later write; the last one only at the close, which
// then fails.
TEST(WriteBehind, AFailedWriteShowsAsAFailureToWriteTheFile) {
  TempDir dir;
  struct Case {
    const char* what;
    std::int64_t failingWrite;  // counted from 1 among the file's writes to the system
    int error;
    bool closeFails;
  };
  const Case cases[] = {{"the first write", 1, ENOSPC, false},
                        {"a middle write", 3, EIO, false},
                        {"the last write", 6, EFBIG, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetIoStatus();
    FaultyFileSystem faulty(PosixFileSystem());
    faulty.FailNth(FaultOp::Write, "*page.htm", c.failingWrite, c.error);
    ScopedFileSystem scope(faulty);
    WriteBehind writer;
    ASSERT_TRUE(writer.Start(1 << 16, 2));
    ByteFile page;
    page.WriteBehindWith(&writer);
    ASSERT_TRUE(page.Create(dir / "page.htm"));
    // Six buffer-fulls reach the system, one write each.
    const std::string piece(64 * 1024, 'x');
    for (int i = 0; i < 6; ++i) page.Write(piece.data(), piece.size());
    EXPECT_EQ(page.Close(), !c.closeFails);
    ASSERT_TRUE(FirstIoFailure().has_value());
    EXPECT_EQ(FirstIoFailure()->code, c.error);
    EXPECT_NE(FirstIoFailure()->path.find("page.htm"), std::string::npos);
    EXPECT_EQ(FirstIoFailure()->action, "Schreiben");
    EXPECT_EQ(faulty.InjectedFailures(), 1);
    writer.Stop();
  }
  ResetIoStatus();
}

// A read right after writes that the thread is still doing (each takes it 20 ms here) sees their
// bytes, also where they overlap the read only in part; bytes elsewhere read as they are.
TEST(WriteBehind, AReadSeesTheWritesStillQueued) {
  TempDir dir;
  ResetIoStatus();
  FaultyFileSystem faulty(PosixFileSystem());
  FaultRule slow;
  slow.op = FaultOp::Write;
  slow.error = 0;
  slow.onFire = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  faulty.AddRule(slow);
  ScopedFileSystem scope(faulty);
  WriteBehind writer;
  ASSERT_TRUE(writer.Start(1 << 16, 4));
  ByteFile file;
  file.WriteBehindWith(&writer);
  ASSERT_TRUE(file.Create(dir / "index"));
  const std::string first(1000, 'a'), second(1000, 'b');
  file.Write(first.data(), first.size());
  file.Flush();
  file.Seek(600);
  file.Write(second.data(), second.size());  // 600 to 1600, over the end of the first write
  file.Flush();
  std::string bytes(800, '?');
  file.Seek(200);
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, std::string(400, 'a') + std::string(400, 'b'));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadFile(dir / "index"), std::string(600, 'a') + second);
  EXPECT_FALSE(FirstIoFailure().has_value());
}

// Without a running writer, and after it stopped, files write at once.
TEST(WriteBehind, FilesWriteAtOnceWhenTheWriterIsNotRunning) {
  TempDir dir;
  ResetIoStatus();
  WriteBehind writer;
  ByteFile before;
  before.WriteBehindWith(&writer);
  ASSERT_TRUE(before.Create(dir / "before"));
  before.Write("abc", 3);
  EXPECT_TRUE(before.Close());
  EXPECT_EQ(ReadFile(dir / "before"), "abc");
  EXPECT_EQ(writer.WritesDone(), 0u);

  ASSERT_TRUE(writer.Start(16, 1));
  ByteFile during;
  during.WriteBehindWith(&writer);
  ASSERT_TRUE(during.Create(dir / "during"));
  during.Write("first ", 6);
  during.Flush();
  writer.Stop();  // waits for "first "
  during.Write("second", 6);
  EXPECT_TRUE(during.Close());
  EXPECT_EQ(ReadFile(dir / "during"), "first second");
  EXPECT_FALSE(FirstIoFailure().has_value());
}

}  // namespace
}  // namespace kleinweb

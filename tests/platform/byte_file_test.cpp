// The byte file over the in-memory and the real file system: position, buffering, pending errors and the
// run's first failure.
#include "platform/byte_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/io_status.h"
#include "platform/paths.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class ByteFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetIoStatus(); }
  MemoryFileSystem fs;
  ScopedFileSystem scope{fs};
};

TEST_F(ByteFileTest, WritesReachTheFileInCallOrderAcrossSeeks) {
  ByteFile file;
  ASSERT_TRUE(file.Create("out.htm"));
  file.Write("<HTML>");
  file.Write("XXXX");
  file.Seek(6);
  file.Write("<B>!");
  file.Seek(10);
  file.Write("</HTML>");
  EXPECT_EQ(file.Position(), 17);
  EXPECT_EQ(file.Size(), 17);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(fs.FileBytes("out.htm"), "<HTML><B>!</HTML>");
  EXPECT_EQ(TakePendingIoError(), 0);
}

TEST_F(ByteFileTest, LargeWritesAndReadsAfterBufferedWrites) {
  std::string big(200000, 'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ByteFile file;
  ASSERT_TRUE(file.Create("big"));
  file.Write("head");
  EXPECT_EQ(file.Write(big), big.size());
  file.Seek(0);
  char head[4];
  EXPECT_EQ(file.Read(head, 4), 4u);  // the read sees the bytes still held in the buffer
  EXPECT_EQ(std::string(head, 4), "head");
  file.Close();
  EXPECT_EQ(fs.FileBytes("big"), "head" + big);
}

TEST_F(ByteFileTest, ShortReadAtTheEndIsPendingButNoFailureOfTheRun) {
  fs.PutFile("t.dbf", "abc");
  ByteFile file;
  ASSERT_TRUE(file.Open("t.dbf", OpenMode::Read));
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, 8), 3u);
  EXPECT_EQ(TakePendingIoError(), IoErrorShortRead);
  EXPECT_EQ(TakePendingIoError(), 0);  // taking the code resets it
  EXPECT_FALSE(FirstIoFailure().has_value());
}

TEST_F(ByteFileTest, OperationsOnAClosedFileLeaveNotOpenPending) {
  ByteFile file;
  EXPECT_EQ(file.Write("x"), 0u);
  EXPECT_EQ(TakePendingIoError(), IoErrorNotOpen);
  char c;
  EXPECT_EQ(file.Read(&c, 1), 0u);
  EXPECT_EQ(TakePendingIoError(), IoErrorNotOpen);
  EXPECT_FALSE(FirstIoFailure().has_value());
}

TEST_F(ByteFileTest, FailedOpenIsRememberedWithPathUnlessTheCallerSaysOtherwise) {
  ByteFile quiet;
  quiet.SetRecordFailures(false);
  EXPECT_FALSE(quiet.Open("missing.dbf", OpenMode::Read));
  EXPECT_EQ(quiet.OpenError(), ENOENT);
  EXPECT_FALSE(FirstIoFailure().has_value());

  ByteFile file;
  EXPECT_FALSE(file.Open("missing.dbt", OpenMode::Read));
  ASSERT_TRUE(FirstIoFailure().has_value());
  EXPECT_EQ(FirstIoFailure()->path, "missing.dbt");
  EXPECT_EQ(FirstIoFailure()->code, ENOENT);
  EXPECT_NE(DescribeIoFailure(*FirstIoFailure()).find("missing.dbt"), std::string::npos);
  // Only the first failure is kept.
  ByteFile other;
  other.Open("second", OpenMode::Read);
  EXPECT_EQ(FirstIoFailure()->path, "missing.dbt");
}

TEST_F(ByteFileTest, ExclusiveCreateNeverReplacesAnExistingFile) {
  fs.PutFile("TEMP.NDX", "keep");
  ByteFile file;
  EXPECT_FALSE(file.Create("TEMP.NDX", true));
  EXPECT_EQ(file.OpenError(), EEXIST);
  EXPECT_EQ(fs.FileBytes("TEMP.NDX"), "keep");
}

// The real file system: a full device is a failure of the run, reported at the write or the close.
TEST(PosixByteFile, FullDeviceIsRecordedAsWriteFailure) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ResetIoStatus();
  ByteFile file;
  // Opening takes regular files only; creating (not exclusively) takes what the name holds.
  file.SetRecordFailures(false);
  EXPECT_FALSE(file.Open("/dev/full", OpenMode::ReadWrite));
  EXPECT_EQ(file.OpenError(), IoErrorNotRegularFile);
  file.SetRecordFailures(true);
  ResetIoStatus();
  ASSERT_TRUE(file.Create("/dev/full"));
  file.Write(std::string(100, 'x'));
  file.Close();
  ASSERT_TRUE(FirstIoFailure().has_value());
  EXPECT_EQ(FirstIoFailure()->code, ENOSPC);
  EXPECT_EQ(FirstIoFailure()->path, "/dev/full");
  ResetIoStatus();
}

TEST(PosixByteFile, ExclusiveCreateDoesNotFollowALink) {
  char pattern[] = "/tmp/kw_bytefile_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string target = dir + "/victim", link = dir + "/TEMP.NDX";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ByteFile file;
  file.SetRecordFailures(false);
  EXPECT_FALSE(file.Create(link, true));
  struct stat st;
  EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the link's target was created";
  ::unlink(link.c_str());
  ::rmdir(dir.c_str());
  ResetIoStatus();
}

TEST(Paths, BackslashesBecomeSlashes) {
  EXPECT_EQ(HostPath("C:\\kartex\\stamm\\"), "C:/kartex/stamm/");
  EXPECT_EQ(HostPath("..\\archiv\\1997-01"), "../archiv/1997-01");
}

TEST(Paths, FilesAreFoundIgnoringLetterCaseExactNameFirst) {
  MemoryFileSystem fs;
  ScopedFileSystem scope(fs);
  fs.PutFile("stamm/rubrik.dbf", "a");
  fs.PutFile("archiv/1997-01.DBF", "b");
  fs.PutFile("archiv/1997-01.dbf", "c");
  EXPECT_EQ(FindFileIgnoringCase("stamm/RUBRIK.DBF"), "stamm/rubrik.dbf");
  EXPECT_EQ(FindFileIgnoringCase("archiv/1997-01.DBF"), "archiv/1997-01.DBF");
  EXPECT_EQ(FindFileIgnoringCase("archiv/1997-02.DBF"), "archiv/1997-02.DBF");
  EXPECT_EQ(FindFileIgnoringCase("nowhere/x.DBF"), "nowhere/x.DBF");
}

}  // namespace
}  // namespace kleinweb

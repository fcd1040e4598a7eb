// The byte file over the in-memory and the real file system: position, buffering, the results of its
// operations and the failures it notes.
#include "platform/byte_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class ByteFileTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  FailureRecord failures;
};

TEST_F(ByteFileTest, WritesReachTheFileInCallOrderAcrossSeeks) {
  ByteFile file;
  file.ReportFailuresTo(&failures);
  ASSERT_TRUE(file.Create(fs, "out.htm").IsOk());
  file.Write("<HTML>");
  file.Write("XXXX");
  file.Seek(6);
  file.Write("<B>!");
  file.Seek(10);
  file.Write("</HTML>");
  EXPECT_EQ(file.Position(), 17);
  std::int64_t size = -1;
  EXPECT_TRUE(file.Size(size).IsOk());
  EXPECT_EQ(size, 17);
  ASSERT_TRUE(file.Close().IsOk());
  EXPECT_EQ(fs.FileBytes("out.htm"), "<HTML><B>!</HTML>");
  EXPECT_FALSE(failures.HasFailure());
}

TEST_F(ByteFileTest, LargeWritesAndReadsAfterBufferedWrites) {
  std::string big(200000, 'a');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ByteFile file;
  ASSERT_TRUE(file.Create(fs, "big").IsOk());
  file.Write("head");
  std::size_t put = 0;
  EXPECT_TRUE(file.Write(big.data(), big.size(), put).IsOk());
  EXPECT_EQ(put, big.size());
  file.Seek(0);
  char head[4];
  std::size_t got = 0;
  EXPECT_TRUE(file.Read(head, 4, got).IsOk());  // the read sees the bytes still held in the buffer
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(head, 4), "head");
  file.Close();
  EXPECT_EQ(fs.FileBytes("big"), "head" + big);
}

TEST_F(ByteFileTest, ShortReadAtTheEndIsEndOfFileButNoFailureOfTheRun) {
  fs.PutFile("t.dbf", "abc");
  ByteFile file;
  file.ReportFailuresTo(&failures);
  ASSERT_TRUE(file.Open(fs, "t.dbf", OpenMode::Read).IsOk());
  char buffer[8];
  std::size_t got = 0;
  const Status read = file.Read(buffer, 8, got);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(read.Kind(), StatusKind::EndOfFile);
  EXPECT_EQ(read.Path(), "t.dbf");
  EXPECT_EQ(read.Action(), "Lesen");
  EXPECT_TRUE(file.Read(buffer, 0, got).IsOk());  // the next call has a result of its own
  EXPECT_FALSE(failures.HasFailure());
}

TEST_F(ByteFileTest, OperationsOnAClosedFileAreNotOpen) {
  ByteFile file;
  file.ReportFailuresTo(&failures);
  std::size_t n = 1;
  EXPECT_EQ(file.Write("x", 1, n).Kind(), StatusKind::NotOpen);
  EXPECT_EQ(n, 0u);
  char c;
  EXPECT_EQ(file.Read(&c, 1, n).Kind(), StatusKind::NotOpen);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(failures.HasFailure());
}

TEST_F(ByteFileTest, FailedOpenIsNotedWithPathWhereTheFileReports) {
  ByteFile quiet;
  quiet.ReportFailuresTo(nullptr);
  const Status refused = quiet.Open(fs, "missing.dbf", OpenMode::Read);
  EXPECT_TRUE(refused.IsSystem(ENOENT));
  EXPECT_FALSE(failures.HasFailure());

  ByteFile file;
  file.ReportFailuresTo(&failures);
  EXPECT_FALSE(file.Open(fs, "missing.dbt", OpenMode::Read).IsOk());
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "missing.dbt");
  EXPECT_EQ(failures.First().SystemCode(), ENOENT);
  EXPECT_NE(failures.First().Describe().find("missing.dbt"), std::string::npos);
  // Only the first failure is kept.
  ByteFile other;
  other.ReportFailuresTo(&failures);
  other.Open(fs, "second", OpenMode::Read);
  EXPECT_EQ(failures.First().Path(), "missing.dbt");
}

TEST_F(ByteFileTest, ExclusiveCreateNeverReplacesAnExistingFile) {
  fs.PutFile("TEMP.NDX", "keep");
  ByteFile file;
  EXPECT_TRUE(file.Create(fs, "TEMP.NDX", true).IsSystem(EEXIST));
  EXPECT_EQ(fs.FileBytes("TEMP.NDX"), "keep");
}

// The real file system: a full device is a failure of the run, reported at the write or the close.
TEST(PosixByteFile, FullDeviceIsNotedAsWriteFailure) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  FailureRecord failures;
  ByteFile file;
  // Opening takes regular files only; creating (not exclusively) takes what the name holds.
  file.ReportFailuresTo(nullptr);
  EXPECT_EQ(file.Open(HostFileSystem(), "/dev/full", OpenMode::ReadWrite).Kind(), StatusKind::NotRegularFile);
  file.ReportFailuresTo(&failures);
  ASSERT_TRUE(file.Create(HostFileSystem(), "/dev/full").IsOk());
  file.Write(std::string(100, 'x'));
  file.Close();
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().SystemCode(), ENOSPC);
  EXPECT_EQ(failures.First().Path(), "/dev/full");
}

TEST(PosixByteFile, ExclusiveCreateDoesNotFollowALink) {
  char pattern[] = "/tmp/kw_bytefile_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string target = dir + "/victim", link = dir + "/TEMP.NDX";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  EXPECT_FALSE(file.Create(HostFileSystem(), link, true).IsOk());
  struct stat st;
  EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the link's target was created";
  ::unlink(link.c_str());
  ::rmdir(dir.c_str());
}

TEST(Paths, BackslashesBecomeSlashes) {
  // The drive letter and the trailing separator stay; only the separators change.
  EXPECT_EQ(HostPath("C:\\kartex\\stamm\\"), "C:/kartex/stamm/");
  EXPECT_EQ(HostPath("..\\archiv\\1997-01"), "../archiv/1997-01");
}

// Control characters of a name reach a message as \xNN; the other characters of a UTF-8 name stay, among
// them those whose continuation bytes lie in 0x80 to 0x9F.
TEST(Paths, ShownNamesEscapeControlCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1997-01", "1997-01"},
      {"a\x1b[2J\x7f\tb", "a\\x1B[2J\\x7F\\x09b"},
      // C1 controls as raw bytes, which an 8-bit terminal obeys (CSI, OSC)
      {"a\x9b" "2Jb\x9d" "0;x\x80\x9f", "a\\x9B2Jb\\x9D0;x\\x80\\x9F"},
      // U+009B and U+009D in UTF-8, and U+0080 and U+009F at the ends of the range
      {"a\xc2\x9b" "2J\xc2\x9d" "0\xc2\x80\xc2\x9f", "a\\xC2\\x9B2J\\xC2\\x9D0\\xC2\\x80\\xC2\\x9F"},
      // characters whose bytes include 0x80 to 0x9F stay: \u00DC (C3 9C), \u20AC (E2 82 AC),
      // U+1F600 (F0 9F 98 80), and U+00A0 just past the C1 range (C2 A0)
      {"\u00DCber \u20AC \U0001F600 \u00A0\u00E4", "\u00DCber \u20AC \U0001F600 \u00A0\u00E4"},
      // a cut sequence leaves its bytes without a character: the C1 range is escaped, the rest stays
      {"\xc3", "\xc3"},
      {"\xe2\x82", "\xe2\\x82"},
      {"x\xf0\x9f\x98", "x\xf0\\x9F\\x98"},
      // an overlong form and a surrogate are no characters either
      {"\xe0\x82\x9b", "\xe0\\x82\\x9B"},
      {"\xed\xa0\x80", "\xed\xa0\\x80"},
      // ISO-8859-1 letters stay as the bytes they are
      {"M\xe4rz", "M\xe4rz"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownPath(name), shown) << testing::PrintToString(name);
}

TEST(Paths, FilesAreFoundIgnoringLetterCaseExactNameFirst) {
  MemoryFileSystem fs;
  fs.PutFile("stamm/rubrik.dbf", "a");
  fs.PutFile("archiv/1997-01.DBF", "b");
  fs.PutFile("archiv/1997-01.dbf", "c");
  EXPECT_EQ(FindFileIgnoringCase(fs, "stamm/RUBRIK.DBF"), "stamm/rubrik.dbf");
  EXPECT_EQ(FindFileIgnoringCase(fs, "archiv/1997-01.DBF"), "archiv/1997-01.DBF");
  EXPECT_EQ(FindFileIgnoringCase(fs, "archiv/1997-02.DBF"), "archiv/1997-02.DBF");
  EXPECT_EQ(FindFileIgnoringCase(fs, "nowhere/x.DBF"), "nowhere/x.DBF");
}

}  // namespace
}  // namespace kleinweb

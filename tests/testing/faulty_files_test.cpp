// The fault-injecting file system: which operations fail, with what, and what gets through to the
// wrapped file system.
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/status.h"

namespace kleinweb {
namespace {

// Puts a fault-injecting wrapper in front of an in-memory file system and checks what callers see
// against what reaches the memory behind it. The fixture's helper drives one create, write and
// close through a byte file. Tests compare its result with the stored bytes, the wrapper's
// operation counts and its list of injected failures. Rules are added before the operations they
// are meant to hit. The failure record is asked for its first entry, so where several files fail,
// the earliest one is checked.
TEST(PathMatches, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // The whole path has to match, so "*a*b" rejects a text that goes on after its last b. A `*`
  // also crosses a slash and may stand for nothing, as in TEMP.NDX, while `?` takes exactly one
  // character. An empty pattern matches any path, which lets a rule leave it out.
  const Case cases[] = {
      {"", "anything/at/all", true},
      {"bku.htm", "bku.htm", true},
      {"bku.htm", "bku.htm.tmp", false},
      {"*.htm", "1997_01/inhalt.htm", true},
      {"*.htm", "1997_01/inhalt.html", false},
      {"TEMP*.NDX", "TEMP1234.NDX", true},
      {"TEMP*.NDX", "TEMP.NDX", true},
      {"TEMP*.NDX", "XTEMP.NDX", false},
      {"1997_01/?.htm", "1997_01/1.htm", true},
      {"1997_01/?.htm", "1997_01/12.htm", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "xxaxxbxxa", false},
      {"*", "", true},
      {"?", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

class FaultyFilesTest : public ::testing::Test {
 protected:
  // Writes `text` to `path` through a byte file over the faulty file system; true when all succeeded.
  bool WriteFile(const std::string& path, const std::string& text) {
    ByteFile file;
    file.ReportFailuresTo(&failures);
    // A failed create leaves nothing to write or close, so the helper stops here; the error is
    // already in the record.
    if (!file.Create(faulty, path).IsOk()) return false;
    bool ok = file.Write(text).IsOk();
    // Close stands left of `&&` so that it runs even after a failed write; the other order would
    // skip it and leave the file open. An earlier write failure still makes the result false.
    ok = file.Close().IsOk() && ok;
    return ok;
  }

  FailureRecord failures;
  // Declared before the wrapper, which is built on it and passes operations through to it; members
  // are destroyed in reverse order, so the wrapper goes first.
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
};

// Only the host's own files may be reached around the seam; a wrapper that counts or fails operations
// must see every one of them, also when what it wraps is the host's.
TEST(HostDisk, OnlyTheHostsFilesAreTheHostDisk) {
  MemoryFileSystem memory;
  FaultyFileSystem wrappedHost(HostFileSystem());
  EXPECT_TRUE(HostFileSystem().IsHostDisk());
  EXPECT_FALSE(memory.IsHostDisk());
  EXPECT_FALSE(wrappedHost.IsHostDisk());
}

TEST_F(FaultyFilesTest, WithoutRulesEverythingReachesTheWrappedFileSystemAndIsCounted) {
  EXPECT_TRUE(WriteFile("a.htm", "<HTML>"));
  EXPECT_TRUE(WriteFile("d/b.htm", "<P>"));
  EXPECT_EQ(memory.FileBytes("a.htm"), "<HTML>");
  EXPECT_EQ(memory.FileBytes("d/b.htm"), "<P>");
  EXPECT_EQ(faulty.Count(FaultOp::Create), 2);
  EXPECT_EQ(faulty.Count(FaultOp::Write), 2);
  EXPECT_EQ(faulty.Count(FaultOp::Close), 2);
  // The two writes went to a.htm and d/b.htm, and the pattern narrows the count to the second.
  EXPECT_EQ(faulty.Count(FaultOp::Write, "d/*"), 1);
  EXPECT_EQ(faulty.InjectedFailures(), 0);
  EXPECT_FALSE(failures.HasFailure());
}

TEST_F(FaultyFilesTest, TheNthMatchingWriteFailsAndOnlyThatOne) {
  std::size_t rule = faulty.FailNth(FaultOp::Write, "*.htm", 2, ENOSPC);
  EXPECT_TRUE(WriteFile("TEMP1.NDX", "index"));  // does not match: not counted by the rule
  EXPECT_TRUE(WriteFile("1.htm", "one"));
  EXPECT_FALSE(WriteFile("2.htm", "two"));
  EXPECT_TRUE(WriteFile("3.htm", "three"));
  EXPECT_EQ(faulty.RuleFired(rule), 1);
  EXPECT_EQ(memory.FileBytes("TEMP1.NDX"), "index");
  // Only the write was refused. The create before it had passed, so no byte of "two" is stored.
  EXPECT_EQ(memory.FileBytes("2.htm"), "");
  EXPECT_EQ(memory.FileBytes("3.htm"), "three");
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "2.htm");
  EXPECT_EQ(failures.First().SystemCode(), ENOSPC);
}

TEST_F(FaultyFilesTest, EachKindOfOperationFailsWithItsError) {
  memory.PutFile("in.dbf", "table bytes");
  memory.PutFile("old.htm", "old");
  faulty.FailEvery(FaultOp::Read, "in.dbf", EIO);
  faulty.FailEvery(FaultOp::Open, "gone.dbf", ENOENT);
  faulty.FailEvery(FaultOp::Create, "out/*", EACCES);
  faulty.FailEvery(FaultOp::MakeDirectory, "out", EACCES);
  faulty.FailEvery(FaultOp::CanWriteDirectory, "out", EACCES);
  faulty.FailEvery(FaultOp::Rename, "bku.htm", EXDEV);
  faulty.FailEvery(FaultOp::Stat, "hidden", EIO);

  ByteFile in;
  ASSERT_TRUE(in.Open(faulty, "in.dbf", OpenMode::Read).IsOk());
  char buffer[4];
  // Starts at a value other than 0, so the check below proves that the failed read itself set it.
  std::size_t got = 1;
  EXPECT_TRUE(in.Read(buffer, 4, got).IsSystem(EIO));
  EXPECT_EQ(got, 0u);

  std::unique_ptr<RawFile> file;
  EXPECT_TRUE(faulty.Open("gone.dbf", OpenMode::Read, file).IsSystem(ENOENT));
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(faulty.Create("out/1.htm", false, 0644, file).IsSystem(EACCES));
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(faulty.MakeDirectory("out").IsSystem(EACCES));
  EXPECT_FALSE(faulty.CanWriteDirectory("out"));
  // The rule names one directory only; another one still gets the wrapped file system's answer.
  EXPECT_TRUE(faulty.CanWriteDirectory("elsewhere"));
  // A rename fails when either name matches, and leaves both names as they were.
  EXPECT_TRUE(faulty.Rename("old.htm", "bku.htm").IsSystem(EXDEV));
  EXPECT_TRUE(memory.HasFile("old.htm"));
  EXPECT_FALSE(memory.HasFile("bku.htm"));
  memory.PutFile("hidden", "x");
  // Stat gives back file information instead of a status, so the injected error shows as a missing
  // file although "hidden" exists in memory.
  EXPECT_EQ(faulty.Stat("hidden").kind, FileKind::Missing);
  EXPECT_EQ(faulty.Stat("old.htm").kind, FileKind::Regular);
  EXPECT_FALSE(memory.HasFile("out/1.htm"));
}

TEST_F(FaultyFilesTest, FailingCloseStillClosesAndIsRecorded) {
  faulty.FailEvery(FaultOp::Close, "page.htm", EIO);
  // Create and write succeed here, so the false result comes from the close alone.
  EXPECT_FALSE(WriteFile("page.htm", "<HTML></HTML>"));
  // The bytes were handed over before the close failed, as on a real system.
  EXPECT_EQ(memory.FileBytes("page.htm"), "<HTML></HTML>");
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "page.htm");
  EXPECT_EQ(failures.First().SystemCode(), EIO);
}

TEST_F(FaultyFilesTest, WriteCapacityFillsTheDiskPartWayThroughAWrite) {
  // The 10 bytes are shared by all matching files: 1.htm takes 6, 2.htm gets the remaining 4 as
  // "abcd" and then fails, and 3.htm finds no room for its single byte.
  faulty.SetWriteCapacity(10, "*.htm");
  EXPECT_TRUE(WriteFile("TEMP1.NDX", std::string(100, 'i')));  // other files are not limited
  EXPECT_TRUE(WriteFile("1.htm", "123456"));
  EXPECT_FALSE(WriteFile("2.htm", "abcdefgh"));
  EXPECT_FALSE(WriteFile("3.htm", "z"));
  EXPECT_EQ(memory.FileBytes("TEMP1.NDX").size(), 100u);
  EXPECT_EQ(memory.FileBytes("1.htm"), "123456");
  EXPECT_EQ(memory.FileBytes("2.htm"), "abcd");
  EXPECT_EQ(memory.FileBytes("3.htm"), "");
  ASSERT_TRUE(failures.HasFailure());
  EXPECT_EQ(failures.First().Path(), "2.htm");
  EXPECT_EQ(failures.First().SystemCode(), ENOSPC);
  // A write cut short counts as one injected failure, just like the one that stored nothing.
  EXPECT_EQ(faulty.InjectedFailures(), 2);
  EXPECT_EQ(faulty.InjectedPaths(), (std::vector<std::string>{"2.htm", "3.htm"}));
}

TEST_F(FaultyFilesTest, RuleRangesFromTheFirstOnAndCounts) {
  FaultRule rule;
  rule.op = FaultOp::Create;
  rule.pattern = "*.htm";
  rule.error = EMFILE;
  // Matches are counted from 1, so first 2 and count 2 fail the second and third create, which are
  // 1.htm and 2.htm in the loop.
  rule.first = 2;
  rule.count = 2;
  std::size_t index = faulty.AddRule(rule);
  const bool expected[] = {true, false, false, true, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(WriteFile(std::to_string(i) + ".htm", "x"), expected[i]) << "create " << i + 1;
  }
  EXPECT_EQ(faulty.RuleFired(index), 2);
  // Failed creates are counted too: three passed and two were refused.
  EXPECT_EQ(faulty.Count(FaultOp::Create), 5);

  faulty.ClearRules();
  // With the rules gone and the counters back at zero, the next create is number 1 again and the
  // list of injected paths is empty.
  faulty.ResetCounts();
  EXPECT_TRUE(faulty.InjectedPaths().empty());
  EXPECT_TRUE(WriteFile("1.htm", "x"));
  EXPECT_EQ(faulty.Count(FaultOp::Create), 1);
  EXPECT_EQ(faulty.InjectedFailures(), 0);
}

// A rule with a function and no error sees the operation happen; with an error the function runs first.
TEST_F(FaultyFilesTest, RuleFunctionsRunWhenTheRuleFires) {
  std::vector<std::string> calls;
  FaultRule watch;
  watch.op = FaultOp::Create;
  watch.pattern = "*.htm";
  watch.error = 0;
  // No count is set, so the rule goes on firing after the second create: it sees 2.htm and 3.htm.
  watch.first = 2;
  // The operation is counted before the function runs, so the second create already reads 2.
  watch.onFire = [&] { calls.push_back("create " + std::to_string(faulty.Count(FaultOp::Create))); };
  faulty.AddRule(watch);
  FaultRule failing;
  failing.op = FaultOp::Write;
  failing.error = ENOSPC;
  // This rule has no pattern and therefore counts the writes of all files; the third is the one to
  // 3.htm.
  failing.first = 3;
  failing.count = 1;
  // The size read here is 0 because the function runs after the create but before any byte is
  // stored.
  failing.onFire = [&] { calls.push_back("write " + std::to_string(memory.FileBytes("3.htm").size())); };
  faulty.AddRule(failing);

  for (int i = 1; i <= 3; ++i) EXPECT_EQ(WriteFile(std::to_string(i) + ".htm", "abc"), i != 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"create 2", "create 3", "write 0"}));
  EXPECT_EQ(memory.FileBytes("2.htm"), "abc");
  // The watching rule fired twice without an error, and such firings are not counted as injected
  // failures.
  EXPECT_EQ(faulty.InjectedFailures(), 1);
  EXPECT_EQ(faulty.InjectedPaths(), std::vector<std::string>{"3.htm"});
}

}  // namespace
}  // namespace kleinweb

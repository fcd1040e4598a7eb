// Failures around a whole run: a file operation that fails at any point, a disk that fills up, output
// directories that cannot be written, memo files cut short, and terminating signals at any point.
// Whatever goes wrong, the run ends with exit code 2 (128 + the signal's number for a signal), says on
// standard error which file it was, leaves no temporary index behind, and leaves the overview page
// byte for byte as it was.
//
// Most cases run the conversion in this process on an in-memory file system wrapped by the faulty one;
// the superuser, whom permissions do not bind, cannot otherwise be shown an unwritable directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "publish/work_folder.h"
#include "run/run_driver.h"
#include "site/classic/overview_page.h"
#include "support/conversion_arguments.h"
#include "support/conversion_fixture.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb::conversion_testing {
namespace {

const std::string CategoryPath = "stamm/RUBRIK.DBF";
const std::string TablePath = "archiv/1997-01.DBF";
const std::string MemoPath = "archiv/1997-01.DBT";
const std::string OverviewPath = "bku.htm";

// Eight ads in three categories, out of key order, with memo texts of a few hundred bytes, converted
// with a page limit of 1 KB so that the run writes several ad pages.
struct IssueFiles {
  std::string categories, table, memo;
};

IssueFiles MakeIssue() {
  IssueFiles files;
  files.categories = CategoryTable({{"0101", "Computer", "Hardware"},
                                    {"0102", "Computer", "Software"},
                                    {"0203", "Elektronik", "Bauteile"}});
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0},
                          {"Titelthem", 'C', 40, 0}, {"Name", 'C', 20, 0}, {"Ort", 'C', 20, 0}});
  tools::DbtWriter memos;
  const char* const keys[] = {"1997-01 0203-002", "1997-01 0101-001", "1997-01 0203-001", "1997-01 0102-004",
                              "1997-01 0101-002", "1997-01 0102-001", "1997-01 0203-003", "1997-01 0101-003"};
  int i = 0;
  for (const char* key : keys) {
    std::string memo;
    for (int line = 0; line <= i; ++line) memo += "Zeile " + std::to_string(line) + " mit \x84 und <Text>.\r\n";
    table.AddRecord({key, std::string(1, "BSAFI"[i % 5]),
                     tools::DbtWriter::FieldValue(memos.AddMemo(memo)), "Titel " + std::to_string(i), "M\x81ller",
                     "Bonn"});
    ++i;
  }
  files.table = table.Bytes();
  files.memo = memos.Bytes();
  return files;
}

// An overview page listing 12/1996 and 03/1997, made by the merge itself.
std::string ExistingOverview() {
  MemoryFileSystem memory;
  CapturedTerminal screen(false);
  TextScreen runScreen(screen);
  for (const std::string issue : {"1996_12", "1997_03"}) {
    RunState run{memory, runScreen};
    OverviewMerge merge;
    ReserveBuffers(run.page);
    run.issue.issueName = issue;
    run.issue.issueYear = issue.substr(0, 4);
    run.issue.issueMonth = issue.substr(5, 2);
    const Status merged = UpdateOverviewPage(run.screen, run.page, run.issue, merge);
    EXPECT_TRUE(merged.IsOk()) << merged.Describe();
    ReleaseBuffers(run.page);
  }
  return memory.FileBytes(OverviewPath);
}

// Standard error of this process, collected in a file while the object lives.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    file_ = std::tmpfile();
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~CapturedStandardError() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

struct InProcessResult {
  int exitCode = -1;
  std::string err;
};

// One run in this process, on the given file system, with a page limit of `pageKb` KB.
InProcessResult RunInProcess(FileSystem& files, const char* pageKb = "1") {
  testing_support::ConversionArguments args({"stamm", "archiv\\1997-01", pageKb});
  CapturedTerminal screen(false);
  InProcessResult result;
  {
    CapturedStandardError err;
    result.exitCode = RunConversion(args.Count(), args.Values(), Environment{files, screen, HostFileSystem()});
    result.err = err.Text();
  }
  return result;
}

bool IsTemporaryIndex(const std::string& path) { return PathMatches("*TEMP*.NDX", path); }

class FaultsTest : public ::testing::Test {
 protected:
  // A fresh file system holding the inputs and the existing overview page, in a site of this layout:
  // the mark's create, whose failure only means that the next run clears the earlier places again, is
  // no operation of the runs measured here.
  void Fill(MemoryFileSystem& memory) const {
    memory.PutFile(CategoryPath, issue.categories);
    memory.PutFile(TablePath, issue.table);
    memory.PutFile(MemoPath, issue.memo);
    memory.PutFile(OverviewPath, overview);
    memory.PutFile(std::string(LayoutMarkName), "");
  }

  // The run failed as it must: exit code 2, the file named, no temporary index, lock file of a group
  // (but the one whose removal failed) or half-written copy of the overview page, no page of the issue
  // published, the overview page and the inputs as they were.
  void ExpectFailedCleanly(const MemoryFileSystem& memory, const InProcessResult& result, const std::string& named) {
    EXPECT_EQ(result.exitCode, ExitFailed) << result.err;
    EXPECT_NE(result.err.find(named), std::string::npos) << "the message does not name " << named << ":\n"
                                                         << result.err;
    for (const std::string& name : memory.FileNames()) {
      EXPECT_FALSE(IsTemporaryIndex(name)) << name << " left behind";
      EXPECT_FALSE(PathMatches("bku.htm.tmp*", name)) << name << " left behind";
      EXPECT_FALSE(PathMatches("*TEMP*.LCK", name) && name != named) << name << " left behind";
      EXPECT_FALSE(PathMatches("1997_01/*", name) && name != named) << name << " published by a failed run";
    }
    EXPECT_EQ(memory.FileBytes(OverviewPath), overview);
    EXPECT_EQ(memory.FileBytes(TablePath), issue.table);
    EXPECT_EQ(memory.FileBytes(MemoPath), issue.memo);
  }

  const IssueFiles issue = MakeIssue();
  const std::string overview = ExistingOverview();
};

// The run that the failing ones are measured against: it succeeds and shows how many operations of
// each kind a run makes.
TEST_F(FaultsTest, TheUndisturbedRunSucceeds) {
  MemoryFileSystem memory;
  Fill(memory);
  FaultyFileSystem faulty(memory);
  InProcessResult result = RunInProcess(faulty);
  ASSERT_EQ(result.exitCode, ExitSuccess) << result.err;
  EXPECT_EQ(memory.FileBytes(OverviewPath).size(), overview.size() + 44);
  EXPECT_TRUE(memory.HasFile("1997_01/3.htm")) << "the page limit should give several ad pages";
  EXPECT_GT(faulty.Count(FaultOp::Write), 10);
  EXPECT_GT(faulty.Count(FaultOp::Read), 10);
}

// Every single operation of a kind, failing in turn, fails the run; the file it concerned is named.
TEST_F(FaultsTest, EveryFailingOperationFailsTheRun) {
  struct Kind {
    const char* name;
    FaultOp op;
    const char* pattern;  // which files; closes of files only read lose nothing
    int error;
  };
  const Kind kinds[] = {
      {"write", FaultOp::Write, "", ENOSPC},
      {"read", FaultOp::Read, "", EIO},
      {"create", FaultOp::Create, "", EACCES},
      {"open", FaultOp::Open, "", EIO},
      {"size", FaultOp::Size, "", EIO},
      {"close of an output", FaultOp::Close, ".kleinweb/ausgaben/1997_01/TEMP*.htm", EIO},
      {"close of the overview copy", FaultOp::Close, ".kleinweb/ausgaben/1997_01.bku.htm", EIO},
      {"sync", FaultOp::Sync, "", EIO},
      {"rename", FaultOp::Rename, "", EXDEV},
      {"directory", FaultOp::MakeDirectory, "", EACCES},
      {"lock", FaultOp::Lock, "", ENOLCK},
      {"removal of a lock file", FaultOp::Remove, "*.LCK", EIO},
  };
  MemoryFileSystem clean;
  Fill(clean);
  FaultyFileSystem counting(clean);
  ASSERT_EQ(RunInProcess(counting).exitCode, ExitSuccess);

  for (const Kind& kind : kinds) {
    const std::int64_t operations = counting.Count(kind.op, kind.pattern);
    EXPECT_GT(operations, 0) << kind.name << ": the run makes no such operation";
    for (std::int64_t n = 1; n <= operations; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " number " + std::to_string(n));
      MemoryFileSystem memory;
      Fill(memory);
      FaultyFileSystem faulty(memory);
      faulty.FailNth(kind.op, kind.pattern, n, kind.error);
      InProcessResult result = RunInProcess(faulty);
      ASSERT_EQ(faulty.InjectedFailures(), 1) << "the run took another course";
      ExpectFailedCleanly(memory, result, faulty.InjectedPaths().front());
    }
  }
}

// Every file of the file system with its bytes.
std::map<std::string, std::string> Files(const MemoryFileSystem& memory) {
  std::map<std::string, std::string> files;
  for (const std::string& name : memory.FileNames()) files[name] = memory.FileBytes(name);
  return files;
}

// The names of the files that are in only one of the two, or differ.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    const auto found = b.find(name);
    if (found == b.end() || found->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names.push_back(name);
  }
  return names;
}

// An issue published before is converted again at another page size, and one of the renames that put
// its pages in their places fails, or the removal of its pages' lock file, whichever it is: the run
// exits with 2 and every file is as it was, the old pages all back in their places, none of the new
// ones left, the overview page unchanged.
TEST_F(FaultsTest, AFailureDuringTheCommitRollsTheIssueBack) {
  MemoryFileSystem first;
  Fill(first);
  ASSERT_EQ(RunInProcess(first).exitCode, ExitSuccess);
  ASSERT_TRUE(first.HasFile("1997_01/3.htm"));
  const std::map<std::string, std::string> published = Files(first);

  struct Kind {
    const char* name;
    FaultOp op;
    const char* pattern;
    int error;
  };
  const Kind kinds[] = {
      {"rename", FaultOp::Rename, "", EXDEV},
      {"rename of a page", FaultOp::Rename, "1997_01/*", EIO},
      {"removal of a lock file", FaultOp::Remove, "*TEMP*.LCK", EIO},
  };
  for (const Kind& kind : kinds) {
    MemoryFileSystem counted;
    for (const auto& [name, bytes] : published) counted.PutFile(name, bytes);
    FaultyFileSystem counting(counted);
    ASSERT_EQ(RunInProcess(counting, "2").exitCode, ExitSuccess);
    ASSERT_FALSE(Differences(Files(counted), published).empty()) << "the second run should change the pages";
    const std::int64_t operations = counting.Count(kind.op, kind.pattern);
    ASSERT_GT(operations, 0) << kind.name;
    for (std::int64_t n = 1; n <= operations; ++n) {
      SCOPED_TRACE(std::string(kind.name) + " number " + std::to_string(n));
      MemoryFileSystem memory;
      for (const auto& [name, bytes] : published) memory.PutFile(name, bytes);
      FaultyFileSystem faulty(memory);
      faulty.FailNth(kind.op, kind.pattern, n, kind.error);
      const InProcessResult result = RunInProcess(faulty, "2");
      ASSERT_EQ(faulty.InjectedFailures(), 1) << "the run took another course";
      EXPECT_EQ(result.exitCode, ExitFailed) << result.err;
      const std::string failed = faulty.InjectedPaths().front();
      EXPECT_NE(result.err.find(failed), std::string::npos) << result.err;
      std::map<std::string, std::string> after = Files(memory);
      if (kind.op == FaultOp::Remove) after.erase(failed);  // a lock file whose removal failed stays
      EXPECT_EQ(Differences(after, published), std::vector<std::string>{}) << result.err;
    }
  }
}

// Each run keeps its own record of failures: a run after a failed one in the same process reports
// nothing of it and succeeds.
TEST_F(FaultsTest, ARunAfterAFailedOneStartsWithoutItsFailure) {
  MemoryFileSystem failing;
  Fill(failing);
  FaultyFileSystem faulty(failing);
  faulty.FailNth(FaultOp::Write, ".kleinweb/ausgaben/1997_01/TEMP*.htm", 1, ENOSPC);
  const InProcessResult failed = RunInProcess(faulty);
  ASSERT_EQ(failed.exitCode, ExitFailed) << failed.err;

  MemoryFileSystem clean;
  Fill(clean);
  const InProcessResult next = RunInProcess(clean);
  EXPECT_EQ(next.exitCode, ExitSuccess) << next.err;
  EXPECT_EQ(next.err.find("Kein Platz mehr"), std::string::npos) << next.err;
}

// The disk fills up after any number of bytes: the write that no longer fits fails part-way.
TEST_F(FaultsTest, DiskFullAtAnyByte) {
  MemoryFileSystem clean;
  Fill(clean);
  ASSERT_EQ(RunInProcess(clean).exitCode, ExitSuccess);
  std::int64_t written = 0;
  for (const std::string& name : clean.FileNames()) {
    if (name != CategoryPath && name != TablePath && name != MemoPath) written += clean.FileBytes(name).size();
  }
  ASSERT_GT(written, 2000);
  std::vector<std::int64_t> capacities = {0, 1, 511, 513};
  for (std::int64_t capacity = 1000; capacity < written; capacity += written / 25) capacities.push_back(capacity);
  for (std::int64_t capacity : capacities) {
    SCOPED_TRACE(capacity);
    MemoryFileSystem memory;
    Fill(memory);
    FaultyFileSystem faulty(memory);
    faulty.SetWriteCapacity(capacity);
    InProcessResult result = RunInProcess(faulty);
    ASSERT_FALSE(faulty.InjectedPaths().empty());
    // The first write that did not fit is the one reported.
    ExpectFailedCleanly(memory, result, faulty.InjectedPaths().front());
  }
}

// Directories that cannot be written, as a read-only mount or missing permissions give them; checked
// in this process because permissions do not bind the superuser the tests may run as.
TEST_F(FaultsTest, UnwritableOutputDirectories) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&, FaultyFileSystem&)> arrange;
    const char* named;
  };
  const auto denyWrites = [](FaultyFileSystem& f, const std::string& pattern, int error) {
    for (FaultOp op : {FaultOp::Create, FaultOp::MakeDirectory, FaultOp::Rename, FaultOp::Remove, FaultOp::Lock,
                       FaultOp::CanWriteDirectory}) {
      f.FailEvery(op, pattern, error);
    }
  };
  const std::vector<Case> cases = {
      {"the current directory", [&](MemoryFileSystem&, FaultyFileSystem& f) { denyWrites(f, "", EACCES); },
       "Verzeichnis"},
      {"the existing issue directory",
       [&](MemoryFileSystem& m, FaultyFileSystem& f) {
         m.MakeDirectory("1997_01");
         denyWrites(f, "1997_01", EACCES);
         denyWrites(f, "1997_01/*", EACCES);
       },
       "1997_01"},
      {"a read-only file system",
       [&](MemoryFileSystem&, FaultyFileSystem& f) {
         denyWrites(f, "", EROFS);
         f.FailEvery(FaultOp::Write, "", EROFS);
         f.FailEvery(FaultOp::SetPermissions, "", EROFS);
       },
       "Verzeichnis"},
      // The directory checks pass, but the pages cannot be created where they are written first, in the
      // work folder (an access list, a quota).
      {"pages refused in the work folder",
       [&](MemoryFileSystem&, FaultyFileSystem& f) { f.FailEvery(FaultOp::Create, ".kleinweb/ausgaben/1997_01/TEMP*.htm", EACCES); },
       ".kleinweb/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    Fill(memory);
    const std::vector<std::string> before = memory.FileNames();
    FaultyFileSystem faulty(memory);
    c.arrange(memory, faulty);
    InProcessResult result = RunInProcess(faulty);
    ExpectFailedCleanly(memory, result, c.named);
    if (std::string(c.name) != "pages refused in the work folder") {
      EXPECT_EQ(memory.FileNames(), before) << "files were created";
    }
  }
}

// A memo file that does not hold the memo texts the table points to is a damaged input.
TEST_F(FaultsTest, MemoFileCutShort) {
  // Where the memos lie: block numbers in the table, in record order.
  const std::size_t memoStart = 512;  // block 1, after the header block
  struct Case {
    const char* name;
    std::string memo;
  };
  const std::vector<Case> cases = {
      {"cut inside the first memo", issue.memo.substr(0, memoStart + 20)},
      {"cut inside a later memo", issue.memo.substr(0, issue.memo.size() - 600)},
      {"cut right after the header", issue.memo.substr(0, memoStart)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    Fill(memory);
    memory.PutFile(MemoPath, c.memo);
    InProcessResult result = RunInProcess(memory);
    EXPECT_EQ(result.exitCode, ExitFailed) << result.err;
    EXPECT_NE(result.err.find("1997-01.DBT"), std::string::npos) << result.err;
    EXPECT_EQ(memory.FileBytes(OverviewPath), overview);
    for (const std::string& name : memory.FileNames()) EXPECT_FALSE(IsTemporaryIndex(name)) << name;
  }
}

// The built program on a real disk that fills up (a file size limit): exit code 2, the page named, no
// temporary file left, and the overview page that existed before the run unchanged.
TEST_F(FaultsTest, FileSizeLimitOnTheRealProgram) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", issue.categories);
  WriteFile(work / "kartex/1997-01.DBF", issue.table);
  WriteFile(work / "kartex/1997-01.DBT", issue.memo);
  WriteFile((site / OverviewPath).string(), overview);
  WorkDir capture;
  // Large enough for the index, the frame pages and the overview page, too small for the one ad page
  // that takes the whole issue when there is no page limit.
  pid_t pid = StartProgram(site, {"..\\stamm", "..\\kartex\\1997-01", "1000"}, capture.Path(), 2500);
  RunResult result = WaitProgram(pid, capture.Path());
  EXPECT_EQ(result.exitCode, ExitFailed) << result.err;
  // The page is named as it is written: under its temporary name.
  EXPECT_TRUE(std::regex_search(result.err, std::regex("\\.kleinweb/ausgaben/1997_01/TEMP[0-9_]+\\.1\\.htm"))) << result.err;
  EXPECT_TRUE(TemporaryIndexes(site).empty());
  EXPECT_EQ(ReadFile((site / OverviewPath).string()), overview);
  // The issue directory this run made is gone with its pages; the work folder stays, with the emptied
  // folder of the issue.
  EXPECT_EQ(EntriesBesideAssets(site), (std::vector<std::string>{".kleinweb", ".kleinweb/aufgeraeumt",
                                                                 ".kleinweb/ausgaben", ".kleinweb/ausgaben/1997_01",
                                                                 OverviewPath}));
}

// A terminating signal at any file operation of a real run: the process ends with 128 + the signal's
// number, the temporary index is gone, and the overview page is the old one or the merged one, whole.
TEST_F(FaultsTest, SignalAtAnyOperation) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", issue.categories);
  WriteFile(work / "archiv/1997-01.DBF", issue.table);
  WriteFile(work / "archiv/1997-01.DBT", issue.memo);

  // The run in a child process in `site`, on the real file system; `arrange` sets its faults.
  const auto runChild = [&](const std::function<void(FaultyFileSystem&)>& arrange, int& status) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(site.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      FaultyFileSystem faulty(HostFileSystem());
      arrange(faulty);
      std::vector<std::string> args = {"kleinweb", "../stamm", "../archiv/1997-01", "1"};
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      _exit(RunConversion(static_cast<int>(args.size()), argv.data(),
                          Environment{faulty, StandardOutputTerminal(), HostFileSystem()}));
    }
    waitpid(pid, &status, 0);
  };

  // How many operations an undisturbed run makes, and the page it leaves.
  WriteFile((site / OverviewPath).string(), overview);
  std::int64_t operations = 0;
  {
    int status = 0;
    const std::string countFile = work / "count";
    runChild(
        [&](FaultyFileSystem& f) {
          FaultRule counter;
          counter.op = FaultOp::Write;
          counter.error = 0;
          counter.onFire = [&f, countFile] {
            std::FILE* out = std::fopen(countFile.c_str(), "w");
            if (out) {
              std::fprintf(out, "%lld", static_cast<long long>(f.Count(FaultOp::Write)));
              std::fclose(out);
            }
          };
          f.AddRule(counter);
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    operations = std::stoll(ReadFile(countFile));
  }
  const std::string merged = ReadFile((site / OverviewPath).string());
  ASSERT_EQ(merged.size(), overview.size() + 44);
  ASSERT_GT(operations, 10);

  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (std::int64_t n = 1; n <= operations; ++n) {
    const int signo = signals[n % 3];
    SCOPED_TRACE("signal " + std::to_string(signo) + " at write " + std::to_string(n));
    fs::remove_all(site);
    fs::create_directories(site);
    WriteFile((site / OverviewPath).string(), overview);
    int status = 0;
    runChild(
        [&](FaultyFileSystem& f) {
          FaultRule rule;
          rule.op = FaultOp::Write;
          rule.error = 0;
          rule.first = n;
          rule.count = 1;
          rule.onFire = [signo] { raise(signo); };
          f.AddRule(rule);
        },
        status);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    EXPECT_TRUE(TemporaryIndexes(site).empty());
    const std::string page = ReadFile((site / OverviewPath).string());
    EXPECT_TRUE(page == overview || page == merged) << "a broken overview page of " << page.size() << " bytes";
  }
}

}  // namespace
}  // namespace kleinweb::conversion_testing

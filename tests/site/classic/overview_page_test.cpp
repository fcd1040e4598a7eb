// The issues overview page: where an issue's entry goes, pages that are left alone, failures at every
// file operation, and runs that are killed or that merge at the same time in other processes.
#include "site/classic/overview_page.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "support/crashing_files.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

// The page's texts as the page must hold them (ISO-8859-1).
const std::string HeadText1 = "<HTML><HEAD><TITLE>Bastel-Kurier Ausgaben\xFC" "bersicht</TITLE></HEAD>";
const std::string HeadText2 = "<BODY BACKGROUND=\"back.jpg\"><IMG SRC=\"bku.gif\"><BR><DL>";
const std::string FooterText1 =
    "</DL><BR><FONT SIZE=2>Diese HTML-Seiten wurden automatisch von <A HREF=\"kleinweb.htm\">";
const std::string FooterText2 = "<FONT SIZE=3>KLEINWEB</FONT></A> <FONT SIZE=1>" + std::string(OverviewCredit) +
                                "</FONT> erzeugt.</FONT></BODY></HTML>";

// The status lines as they reach a UTF-8 terminal.
const std::string CreatingLine = "Erstelle Inhalts\u00fcbersicht bku.htm";
const std::string MergingLine = "Erg\u00e4nze Inhalts\u00fcbersicht";

// "1997_01" -> the entry linking 1997_01/inhalt.htm, shown as 01/1997.
std::string Entry(const std::string& issue) {
  return "<DD><A HREF=\"" + issue + "/inhalt.htm\">" + issue.substr(5, 2) + "/" + issue.substr(0, 4) + "</A>";
}

std::string Page(const std::vector<std::string>& issues) {
  std::string page = HeadText1 + HeadText2;
  for (const std::string& issue : issues) page += Entry(issue);
  return page + FooterText1 + FooterText2;
}

void SetIssue(RunState& run, const std::string& issue) {
  run.issue.issueName = issue;
  run.issue.issueYear = issue.substr(0, 4);
  run.issue.issueMonth = issue.substr(5, 2);
}

std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// Runs the merge for one issue with the file system and screen of the fixture.
class OverviewPageTest : public ::testing::Test {
 protected:
  struct Outcome {
    bool ok = false;
    std::string problem;
    int statusLines = 0;
    std::string screen;
  };

  Outcome Merge(const std::string& issue) {
    TextScreen runScreen(terminal);  // each merge is a run of its own
    RunState run{faulty, runScreen};
    OverviewMerge merge;
    run.screen.statusRow = 3;
    SetIssue(run, issue);
    terminal.output.clear();
    Outcome outcome;
    const Status merged = UpdateOverviewPage(run.screen, run.page, run.issue, merge);
    outcome.ok = merged.IsOk();
    outcome.problem = merged.IsOk() ? std::string() : merged.Describe();
    outcome.statusLines = run.screen.statusRow - 3;
    outcome.screen = terminal.output;
    return outcome;
  }

  std::string PageBytes() const { return memory.FileBytes("bku.htm"); }

  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  CapturedTerminal terminal{true};
};

struct InsertionCase {
  const char* name;
  std::optional<std::vector<std::string>> listed;  // none: no page yet
  const char* issue;
  std::vector<std::string> expected;
};

TEST_F(OverviewPageTest, EntryGoesToItsPlaceByYearThenMonth) {
  const InsertionCase cases[] = {
      {"between two issues", std::vector<std::string>{"1997_01", "1997_03"}, "1997_02",
       {"1997_01", "1997_02", "1997_03"}},
      {"after December of the year before", std::vector<std::string>{"1996_11", "1996_12"}, "1997_01",
       {"1996_11", "1996_12", "1997_01"}},
      {"before the only entry", std::vector<std::string>{"1997_01"}, "1996_12", {"1996_12", "1997_01"}},
      {"same month of the year before", std::vector<std::string>{"1997_01"}, "1996_01", {"1996_01", "1997_01"}},
      {"same month of the year after", std::vector<std::string>{"1996_01"}, "1997_01", {"1996_01", "1997_01"}},
      {"the year decides before the month", std::vector<std::string>{"1997_11", "1998_02"}, "1997_12",
       {"1997_11", "1997_12", "1998_02"}},
      {"already listed", std::vector<std::string>{"1996_12", "1997_01", "1997_03"}, "1997_01",
       {"1996_12", "1997_01", "1997_03"}},
      {"already listed as the last entry", std::vector<std::string>{"1996_12", "1997_01"}, "1997_01",
       {"1996_12", "1997_01"}},
      {"an empty list", std::vector<std::string>{}, "1997_05", {"1997_05"}},
      // A page put together by hand: the first entry that is not earlier decides, as in a sorted one.
      {"unsorted entries", std::vector<std::string>{"1997_03", "1997_01"}, "1997_02",
       {"1997_02", "1997_03", "1997_01"}},
      {"no page yet", std::nullopt, "1997_01", {"1997_01"}},
  };
  for (const InsertionCase& c : cases) {
    SCOPED_TRACE(c.name);
    memory = MemoryFileSystem();
    if (c.listed) memory.PutFile("bku.htm", Page(*c.listed));

    Outcome outcome = Merge(c.issue);

    EXPECT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(PageBytes(), Page(c.expected));
    EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"bku.htm"});
    const bool created = !c.listed;
    if (created) {
      EXPECT_EQ(PageBytes().size(), 364u);
    }
    EXPECT_EQ(outcome.statusLines, created ? 2 : 1);
    EXPECT_EQ(CountOf(outcome.screen, CreatingLine), created ? 1u : 0u);
    EXPECT_EQ(CountOf(outcome.screen, MergingLine), 1u);
    if (created) {
      EXPECT_LT(outcome.screen.find(CreatingLine), outcome.screen.find(MergingLine));
    }
  }
}

TEST_F(OverviewPageTest, AnEntryInsertedEarlyMovesEverythingBehindItUnchanged) {
  // 2400 entries, 105 KB behind the head: more than one block of the scan and of the copy.
  std::vector<std::string> listed;
  for (int year = 1800; year < 2000; ++year) {
    for (int month = 1; month <= 12; ++month) {
      char issue[8];
      std::snprintf(issue, sizeof issue, "%04d_%02d", year, month);
      listed.push_back(issue);
    }
  }
  // Each new issue replaces the listed one at that index, so that it goes exactly there.
  for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{1488}, std::size_t{1489}, std::size_t{1490},
                         std::size_t{2000}, listed.size() - 1}) {
    SCOPED_TRACE(at);
    std::vector<std::string> others = listed;
    std::string issue = others[at];
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(at));
    memory.PutFile("bku.htm", Page(others));
    Outcome outcome = Merge(issue);
    EXPECT_TRUE(outcome.ok) << outcome.problem;
    EXPECT_TRUE(PageBytes() == Page(listed));
  }
  // Listed already, at the far end of the second block.
  const std::string before = PageBytes();
  EXPECT_TRUE(Merge("1999_12").ok);
  EXPECT_TRUE(PageBytes() == before);
}

TEST_F(OverviewPageTest, AMergeWithTheRunBuffersReservedRecordsTheMovedTail) {
  memory.PutFile("bku.htm", Page({"1997_01", "1997_03"}));
  TextScreen runScreen(terminal);
  RunState run{faulty, runScreen};
  OverviewMerge merge;
  run.page.readBuffer = std::make_unique<unsigned char[]>(BufferSize);
  SetIssue(run, "1997_02");
  const Status merged = UpdateOverviewPage(run.screen, run.page, run.issue, merge);
  EXPECT_TRUE(merged.IsOk()) << merged.Describe();
  EXPECT_EQ(PageBytes(), Page({"1997_01", "1997_02", "1997_03"}));
  EXPECT_EQ(merge.tailStart, 120 + 44);
  EXPECT_EQ(merge.tailLength, 44 + 200);
}

struct RefusalCase {
  const char* name;
  std::optional<std::string> page;   // none: a directory named bku.htm
  void (*faults)(FaultyFileSystem&);  // may be null
};

std::string WithByte(std::string page, std::size_t at, char byte) {
  page[at] = byte;
  return page;
}

TEST_F(OverviewPageTest, PagesOfAnotherLayoutOrUnreadableOnesAreLeftAsTheyWere) {
  const std::string good = Page({"1997_01", "1997_03"});
  std::string shortFooter = good;
  shortFooter.erase(shortFooter.size() - 40, 1);  // a credit of 30 bytes
  const RefusalCase cases[] = {
      {"one byte of head text 1 differs", WithByte(good, 20, 'b'), nullptr},
      {"one byte of head text 2 differs", WithByte(good, 119, ')'), nullptr},
      {"a head of another page", std::string(120, 'x') + Entry("1997_01") + std::string(200, 'y'), nullptr},
      {"one byte more than whole entries", good + "\n", nullptr},
      {"a footer one byte shorter", shortFooter, nullptr},
      {"shorter than head and footer", HeadText1 + HeadText2 + "</DL>", nullptr},
      {"an empty file", std::string(), nullptr},
      {"a directory of that name", std::nullopt, nullptr},
      {"cannot be opened", good, [](FaultyFileSystem& f) { f.FailEvery(FaultOp::Open, "bku.htm", EACCES); }},
      {"its size cannot be read", good, [](FaultyFileSystem& f) { f.FailEvery(FaultOp::Size, "bku.htm", EIO); }},
      {"the head cannot be read", good, [](FaultyFileSystem& f) { f.FailNth(FaultOp::Read, "bku.htm", 1, EIO); }},
      {"the entries cannot be read", good, [](FaultyFileSystem& f) { f.FailNth(FaultOp::Read, "bku.htm", 2, EIO); }},
      {"no lock can be taken", good, [](FaultyFileSystem& f) { f.FailEvery(FaultOp::Lock, "", EROFS); }},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    memory = MemoryFileSystem();
    faulty.ClearRules();
    if (c.page) memory.PutFile("bku.htm", *c.page);
    else memory.MakeDirectory("bku.htm");
    if (c.faults) c.faults(faulty);

    Outcome outcome = Merge("1997_02");

    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.problem.find("bku.htm"), std::string::npos) << outcome.problem;
    if (c.page) {
      EXPECT_TRUE(memory.HasFile("bku.htm"));
      EXPECT_EQ(PageBytes(), *c.page);
      EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"bku.htm"});
    } else {
      EXPECT_EQ(memory.Stat("bku.htm").kind, FileKind::Directory);
      EXPECT_TRUE(memory.FileNames().empty());
    }
    EXPECT_EQ(outcome.statusLines, 1);
    EXPECT_EQ(CountOf(outcome.screen, CreatingLine), 0u);
  }
}

// Every file operation of a merge fails in turn, one at a time: either the merge still succeeds and
// the page is the merged one, or it reports the problem and the page is as it was. Nothing is left behind.
TEST_F(OverviewPageTest, AFailureAtAnyFileOperationLeavesTheOldPageOrTheNewOne) {
  const std::optional<std::string> starts[] = {std::nullopt, Page({"1997_01", "1997_03"})};
  for (const std::optional<std::string>& start : starts) {
    SCOPED_TRACE(start ? "existing page" : "no page");
    const std::string merged = start ? Page({"1997_01", "1997_02", "1997_03"}) : Page({"1997_02"});
    auto reset = [&] {
      memory = MemoryFileSystem();
      if (start) memory.PutFile("bku.htm", *start);
      faulty.ClearRules();
      faulty.ResetCounts();
    };

    reset();
    ASSERT_TRUE(Merge("1997_02").ok);
    std::map<FaultOp, std::int64_t> counts;
    for (int op = 0; op < FaultOpCount; ++op) counts[static_cast<FaultOp>(op)] = faulty.Count(static_cast<FaultOp>(op));

    std::set<FaultOp> refusedBy;
    for (const auto& [op, count] : counts) {
      for (std::int64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(::testing::Message() << "operation kind " << static_cast<int>(op) << ", number " << n);
        reset();
        faulty.FailNth(op, "", n, ENOSPC);
        Outcome outcome = Merge("1997_02");
        if (outcome.ok) {
          EXPECT_EQ(PageBytes(), merged);
        } else {
          refusedBy.insert(op);
          EXPECT_NE(outcome.problem.find("bku.htm"), std::string::npos);
          EXPECT_EQ(memory.HasFile("bku.htm"), start.has_value());
          if (start) {
            EXPECT_EQ(PageBytes(), *start);
          }
        }
        std::vector<std::string> names = memory.FileNames();
        EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"bku.htm"});
      }
    }
    // The steps that bring the new page into place cannot fail unnoticed.
    for (FaultOp op : {FaultOp::Lock, FaultOp::Create, FaultOp::Write, FaultOp::Sync, FaultOp::Rename}) {
      EXPECT_EQ(refusedBy.count(op), 1u) << "operation kind " << static_cast<int>(op);
    }
    if (start) {
      EXPECT_EQ(refusedBy.count(FaultOp::Read), 1u);
      EXPECT_EQ(refusedBy.count(FaultOp::SetPermissions), 1u);
    }

    // A disk that fills up part-way through the copy.
    const std::int64_t almostAll = static_cast<std::int64_t>(merged.size()) - 1;
    for (std::int64_t room : {std::int64_t{0}, std::int64_t{1}, std::int64_t{100}, almostAll}) {
      SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
      reset();
      faulty.SetWriteCapacity(room);
      Outcome outcome = Merge("1997_02");
      EXPECT_FALSE(outcome.ok);
      EXPECT_NE(outcome.problem.find("Kein Platz"), std::string::npos) << outcome.problem;
      EXPECT_EQ(memory.HasFile("bku.htm"), start.has_value());
      if (start) {
        EXPECT_EQ(PageBytes(), *start);
      }
      std::vector<std::string> names = memory.FileNames();
      EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"bku.htm"});
    }
  }
}

TEST_F(OverviewPageTest, CopiesLeftByAKilledRunAreRemovedAndTheirNamesReused) {
  memory.PutFile("bku.htm", Page({"1997_01"}));
  memory.PutFile("bku.htm.tmp0", "half a page");
  memory.PutFile("bku.htm.tmp7", "");
  memory.PutFile("bku.htm.tmpx", "not ours");
  memory.PutFile("bku.htm.bak", "not ours");
  EXPECT_TRUE(Merge("1997_02").ok);
  EXPECT_EQ(PageBytes(), Page({"1997_01", "1997_02"}));
  EXPECT_EQ(memory.FileNames(), (std::vector<std::string>{"bku.htm", "bku.htm.bak", "bku.htm.tmpx"}));
}

TEST_F(OverviewPageTest, TheReplacedPageKeepsItsPermissions) {
  for (std::uint32_t permissions : {0644u, 0600u, 0640u, 0604u}) {
    SCOPED_TRACE(permissions);
    memory = MemoryFileSystem();
    memory.PutFile("bku.htm", Page({"1997_01"}));
    ASSERT_TRUE(memory.SetPermissions("bku.htm", permissions).IsOk());
    EXPECT_TRUE(Merge("1997_03").ok);
    EXPECT_EQ(memory.Stat("bku.htm").permissions, permissions);
  }
}

// Runs over issues in random order, many of them repeated: the page always lists each issue once,
// oldest first.
TEST_F(OverviewPageTest, RandomRunsListEachIssueOnceOldestFirst) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> year(1995, 1999), month(1, 12);
  std::set<std::string> model;
  for (int run = 0; run < 300; ++run) {
    char issue[8];
    std::snprintf(issue, sizeof issue, "%04d_%02d", year(random), month(random));
    SCOPED_TRACE(issue);
    const bool isNewPage = model.empty();
    model.insert(issue);
    Outcome outcome = Merge(issue);
    ASSERT_TRUE(outcome.ok) << outcome.problem;
    ASSERT_EQ(outcome.statusLines, isNewPage ? 2 : 1);
    ASSERT_EQ(PageBytes(), Page(std::vector<std::string>(model.begin(), model.end())));
  }
  EXPECT_GT(model.size(), 50u);  // the random issues did cover most of the five years
}

// ---- Runs in other processes, on the real file system ----

namespace stdfs = std::filesystem;

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (stdfs::temp_directory_path() / "kleinweb-overview-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    stdfs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const stdfs::path& Path() const { return path_; }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(path_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  stdfs::path path_;
};

std::optional<std::string> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Starts a child process that merges `issue` into the page in `directory` and ends with exit code 0
// when the merge succeeded, 1 when it reported a problem, or CrashExitCode when it was stopped at
// operation `crashAt` (0: never). With a start pipe, the child waits until every writing end is closed.
pid_t StartMerge(const std::string& directory, const std::string& issue, std::int64_t crashAt = 0,
                 CrashPoint point = CrashPoint::BeforeOperation, const int* startPipe = nullptr) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: no gtest assertions here, only the exit code.
  if (chdir(directory.c_str()) != 0) _exit(90);
  int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  if (startPipe != nullptr) {
    close(startPipe[1]);
    char byte;
    while (read(startPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  CapturedTerminal screen(false);
  TextScreen runScreen(screen);
  CrashingFileSystem files(HostFileSystem(), crashAt, point);
  RunState run{files, runScreen};
  OverviewMerge merge;
  SetIssue(run, issue);
  bool ok = UpdateOverviewPage(run.screen, run.page, run.issue, merge).IsOk();
  _exit(ok ? 0 : 1);
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A merging process is stopped at each of its file operations in turn, before the operation and in
// the middle of a write: each time the page is the old one or the new one, byte for byte.
TEST(OverviewPageProcesses, AMergeKilledAtAnyMomentLeavesTheOldPageOrTheNewOne) {
  std::vector<std::string> listed;
  for (int year = 1990; year < 2000; ++year) {
    for (const char* month : {"01", "04", "07", "10"}) listed.push_back(std::to_string(year) + "_" + month);
  }
  const std::optional<std::string> starts[] = {std::nullopt, Page(listed)};
  std::vector<std::string> withIssue = listed;
  withIssue.insert(withIssue.begin() + 9, "1992_03");
  for (const std::optional<std::string>& start : starts) {
    const std::string merged = start ? Page(withIssue) : Page({"1992_03"});
    for (CrashPoint point : {CrashPoint::BeforeOperation, CrashPoint::MidWrite}) {
      SCOPED_TRACE(::testing::Message() << (start ? "existing page" : "no page") << ", crash "
                                        << (point == CrashPoint::MidWrite ? "in a write" : "before an operation"));
      TemporaryDirectory directory;
      if (start) WriteHostFile(directory / "bku.htm", *start);
      if (start) {
        ASSERT_EQ(chmod((directory / "bku.htm").c_str(), 0640), 0);
      }
      int crashes = 0;
      bool completed = false;
      for (std::int64_t k = 1; k <= 200 && !completed; ++k) {
        SCOPED_TRACE(k);
        const int exit = WaitForExit(StartMerge(directory.Path().string(), "1992_03", k, point));
        ASSERT_TRUE(exit == 0 || exit == CrashExitCode) << "exit code " << exit;
        completed = exit == 0;
        crashes += exit == CrashExitCode ? 1 : 0;
        std::optional<std::string> page = ReadHostFile(directory / "bku.htm");
        if (completed) {
          ASSERT_EQ(page, merged);
        } else {
          ASSERT_TRUE(page == start || page == merged) << "a page of " << (page ? page->size() : 0) << " bytes";
          // Start over from the old page for the next moment.
          if (start) WriteHostFile(directory / "bku.htm", *start);
          else std::remove((directory / "bku.htm").c_str());
        }
      }
      EXPECT_TRUE(completed);
      EXPECT_GE(crashes, 8);
      // The copies the killed runs left behind are gone after the run that completed; the lock file stays.
      EXPECT_EQ(directory.Names(), (std::set<std::string>{".kleinweb", "bku.htm"}));
      struct stat info;
      ASSERT_EQ(stat((directory / "bku.htm").c_str(), &info), 0);
      if (start) {
        EXPECT_EQ(info.st_mode & 07777, 0640u);
      }
    }
  }
}

// A dozen processes merge different issues into one page at the same moment, three times over: no
// entry is lost, none is doubled, and the list stays in order.
TEST(OverviewPageProcesses, ProcessesMergingAtOnceTakeTurns) {
  TemporaryDirectory directory;
  std::set<std::string> model;
  const int years[] = {1998, 1996, 1997};
  for (int year : years) {
    SCOPED_TRACE(year);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::vector<pid_t> children;
    for (int month = 12; month >= 1; --month) {
      char issue[8];
      std::snprintf(issue, sizeof issue, "%04d_%02d", year, month);
      model.insert(issue);
      children.push_back(StartMerge(directory.Path().string(), issue, 0, CrashPoint::BeforeOperation, pipeEnds));
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);  // all children start now
    for (pid_t child : children) EXPECT_EQ(WaitForExit(child), 0);
    EXPECT_EQ(ReadHostFile(directory / "bku.htm"), Page(std::vector<std::string>(model.begin(), model.end())));
  }
  EXPECT_EQ(directory.Names(), (std::set<std::string>{".kleinweb", "bku.htm"}));
}

// On the real file system: the replaced page keeps its permission bits whatever the creation mask,
// and a new page gets the usual ones for a new file.
TEST(OverviewPageProcesses, PermissionsOnTheRealFileSystem) {
  TemporaryDirectory directory;
  ASSERT_EQ(WaitForExit(StartMerge(directory.Path().string(), "1997_01")), 0);
  struct stat info;
  ASSERT_EQ(stat((directory / "bku.htm").c_str(), &info), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);

  int month = 0;
  for (mode_t permissions : {0640u, 0604u, 0755u}) {
    SCOPED_TRACE(permissions);
    ASSERT_EQ(chmod((directory / "bku.htm").c_str(), permissions), 0);
    std::string issue = "1998_0" + std::to_string(++month);
    ASSERT_EQ(WaitForExit(StartMerge(directory.Path().string(), issue)), 0);
    ASSERT_EQ(stat((directory / "bku.htm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, permissions);
  }
}

// A link named bku.htm is neither followed nor replaced: renaming a page over it would cut it off from
// the page it points to, so it is left alone with a problem, whether its target exists or not.
TEST(OverviewPageProcesses, ALinkInThePlaceOfThePageIsLeftAlone) {
  TemporaryDirectory directory;
  const std::string target = directory / "archive.htm";
  const std::string page = Page({"1997_01"});
  for (bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "link to a page" : "dangling link");
    std::remove(target.c_str());
    std::remove((directory / "bku.htm").c_str());
    if (targetExists) {
      WriteHostFile(target, page);
    }
    ASSERT_EQ(symlink("archive.htm", (directory / "bku.htm").c_str()), 0);
    EXPECT_EQ(WaitForExit(StartMerge(directory.Path().string(), "1997_02")), 1);
    EXPECT_TRUE(stdfs::is_symlink(directory / "bku.htm"));
    EXPECT_EQ(ReadHostFile(target), targetExists ? std::optional<std::string>(page) : std::nullopt);
  }
}

}  // namespace
}  // namespace kleinweb

// A run whose memory runs out, at any allocation from the first on: it ends with exit code 203 and
// leaves neither its temporary index nor a changed overview page behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/working_directory.h"
#include "run/run_driver.h"
#include "support/conversion_arguments.h"
#include "support/conversion_fixture.h"
#include "support/temp_dir.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"

namespace {

// -1: allocations succeed; n >= 0: n more succeed, the next one fails, then all succeed again.
std::atomic<long> allocationsBeforeFailure{-1};

void* Allocate(std::size_t n) {
  if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kleinweb {
namespace {

using namespace conversion_testing;

struct Issue {
  std::string categories, table, memo;
};

Issue SmallIssue() {
  Issue issue;
  issue.categories = CategoryTable({{"0101", "Computer", "Hardware"}, {"0203", "Elektronik", "Bauteile"}});
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0},
                          {"Titelthem", 'C', 40, 0}, {"Name", 'C', 20, 0}});
  tools::DbtWriter memos;
  for (int i = 0; i < 12; ++i) {
    const std::string key = std::string("1997-01 ") + (i % 2 ? "0101-" : "0203-") + std::to_string(100 + i);
    const std::string memo = "Zeile mit \x84 und <Text>.\r\n" + std::string(static_cast<std::size_t>(40 * i), 'x');
    table.AddRecord({key, std::string(1, "BSAFI"[i % 5]), tools::DbtWriter::FieldValue(memos.AddMemo(memo)),
                     "Titel " + std::to_string(i), "M\x81ller"});
  }
  issue.table = table.Bytes();
  issue.memo = memos.Bytes();
  return issue;
}

// One run in memory whose allocation number `failing` (from 0; -1: none) fails; its exit code, and
// whether that allocation came.
int RunFailingAt(MemoryFileSystem& memory, long failing, bool& failed) {
  testing_support::ConversionArguments args({"stamm", "archiv\\1997-01", "1"});
  CapturedTerminal screen(false);
  allocationsBeforeFailure.store(failing);
  const int exitCode = RunConversion(args.Count(), args.Values(), Environment{memory, screen, HostFileSystem()});
  failed = failing >= 0 && allocationsBeforeFailure.load() < 0;
  allocationsBeforeFailure.store(-1);
  return exitCode;
}

TEST(OutOfMemory, AtAnyAllocationTheRunEndsWith203AndLeavesNothingBehind) {
  const Issue issue = SmallIssue();
  const auto freshFiles = [&issue](MemoryFileSystem& memory) {
    memory.PutFile("stamm/RUBRIK.DBF", issue.categories);
    memory.PutFile("archiv/1997-01.DBF", issue.table);
    memory.PutFile("archiv/1997-01.DBT", issue.memo);
  };
  // The overview page of a run that had memory enough: every later run finds the issue listed in it,
  // so the page must come out of each as it went in.
  std::string overview;
  std::vector<std::string> pages;
  {
    MemoryFileSystem memory;
    freshFiles(memory);
    bool failed = false;
    ASSERT_EQ(RunFailingAt(memory, -1, failed), 0);
    overview = memory.FileBytes("bku.htm");
    pages = memory.FileNames();
  }
  ASSERT_FALSE(overview.empty());

  // The messages of the runs go nowhere.
  const int savedError = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDERR_FILENO);
  int outOfMemory = 0;
  long failing = 0;
  for (;; ++failing) {
    MemoryFileSystem memory;
    freshFiles(memory);
    memory.PutFile("bku.htm", overview);
    bool failed = false;
    const int exitCode = RunFailingAt(memory, failing, failed);
    if (!failed) break;  // the run made fewer allocations than that
    // Most allocations the run cannot do without; a few it can (a thread for file work, say).
    EXPECT_TRUE(exitCode == 203 || exitCode == 0) << "exit code " << exitCode << " at allocation " << failing;
    if (exitCode == 203) ++outOfMemory;
    if (exitCode == 0) {
      EXPECT_EQ(memory.FileNames(), pages) << "allocation " << failing;
    }
    for (const std::string& name : memory.FileNames()) {
      const bool temporary = name.rfind("TEMP", 0) == 0 || name.find("/TEMP") != std::string::npos;
      EXPECT_FALSE(temporary) << name << " left behind at allocation " << failing;
    }
    EXPECT_EQ(memory.FileBytes("bku.htm"), overview) << "allocation " << failing;
  }
  dup2(savedError, STDERR_FILENO);
  close(savedError);
  close(null);
  // Every allocation of the run was made to fail once (a small issue's run makes some hundred), and
  // most of them end it.
  EXPECT_GT(failing, 100);
  EXPECT_GT(outOfMemory, failing / 2);
}

// The same for modern runs on the host's disk, where the pages are written behind the walk, the ad
// fields worked out by the reading threads and the word file beside the walk, each on threads of its
// own where processors are spare: memory running out at allocations spread over the whole run ends
// it with 203 (or, where a thread's work can be done without, a run that succeeds), and leaves no
// temporary file behind. Each run is a child process of its own, as the program's runs are, so that
// what one leaves in the process (a lock it held) never reaches the next.
TEST(OutOfMemory, OnTheHostDiskAModernRunEndsWith203AndLeavesNothingBehind) {
  const Issue issue = SmallIssue();
  testing_support::TempDir site;
  const std::string before = CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(site.Path().string()).IsOk());
  std::filesystem::create_directories("stamm");
  std::filesystem::create_directories("archiv");
  WriteFile("stamm/RUBRIK.DBF", issue.categories);
  WriteFile("archiv/1997-01.DBF", issue.table);
  WriteFile("archiv/1997-01.DBT", issue.memo);
  // The exit code of a run whose allocation number `failing` fails (a great number: none does), and
  // the allocations it made before that.
  constexpr long None = 1L << 40;
  constexpr int NotReached = 250;
  const auto runFailingAt = [&](long failing, long& made) {
    int counts[2];
    if (pipe(counts) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(counts[0]);
      const int savedError = dup(STDERR_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      testing_support::ConversionArguments args({"--modern", "stamm", "archiv\\1997-01", "1"});
      CapturedTerminal screen(false);
      allocationsBeforeFailure.store(failing);
      const int exitCode =
          RunConversion(args.Count(), args.Values(), Environment{HostFileSystem(), screen, HostFileSystem()});
      const long left = allocationsBeforeFailure.load();
      dup2(savedError, STDERR_FILENO);
      const long count = left < 0 ? failing : failing - left;
      (void)!write(counts[1], &count, sizeof count);
      _exit(left < 0 ? exitCode : NotReached);
    }
    close(counts[1]);
    made = 0;
    (void)!read(counts[0], &made, sizeof made);
    close(counts[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  long total = 0;
  ASSERT_EQ(runFailingAt(None, total), NotReached);
  ASSERT_GT(total, 1000);
  // Forty allocations spread over the run, from the first on.
  for (long failing = 0; failing < total; failing += total / 40) {
    long made = 0;
    const int exitCode = runFailingAt(failing, made);
    if (exitCode == NotReached) continue;  // a run of fewer allocations: the threads did less
    EXPECT_TRUE(exitCode == 203 || exitCode == 0) << "exit code " << exitCode << " at allocation " << failing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name.rfind("TEMP", 0), 0u) << entry.path() << " left behind at allocation " << failing;
    }
  }
  ASSERT_TRUE(ChangeDirectory(before).IsOk());
}

}  // namespace
}  // namespace kleinweb

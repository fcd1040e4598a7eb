// A generated issue of some thousand ads converted by the built program on the real file system, where
// the walk's records and memos are read ahead on a thread of its own (where the process may use two
// processors or more), gives the very bytes of the same conversion in memory, where the walk reads
// everything itself. And a write that fails at the file size limit fails the run cleanly.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "run/run_driver.h"
#include "support/conversion_arguments.h"
#include "support/conversion_fixture.h"
#include "support/quiet_program.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

using namespace conversion_testing;

constexpr const char* OverviewName = "bku.htm";

// Writes a generated issue of `ads` ads as archiv/1997-01.DBF/.DBT and archiv/stamm/RUBRIK.DBF.
void Generate(const fs::path& archive, int ads, int seed) {
  ASSERT_EQ(testing_support::RunQuietly({KLEINWEB_MAKE_ISSUE, "--ads", std::to_string(ads), "--seed",
                                         std::to_string(seed), "--name", "1997-01", archive.string()}),
            0);
}

// Every regular file below `root` with its bytes, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path().string());
  }
  return files;
}

// The same conversion in this process, on a file system in memory holding the same inputs.
std::map<std::string, std::string> ConvertInMemory(const fs::path& archive, const std::vector<std::string>& args,
                                                    int& exitCode) {
  MemoryFileSystem memory;
  memory.PutFile("stamm/RUBRIK.DBF", ReadFile((archive / "stamm/RUBRIK.DBF").string()));
  memory.PutFile("archiv/1997-01.DBF", ReadFile((archive / "1997-01.DBF").string()));
  memory.PutFile("archiv/1997-01.DBT", ReadFile((archive / "1997-01.DBT").string()));
  testing_support::ConversionArguments arguments(args);
  {
    CapturedTerminal screen(false);
    exitCode = RunConversion(arguments.Count(), arguments.Values(), Environment{memory, screen, HostFileSystem()});
  }
  std::map<std::string, std::string> files;
  for (const std::string& name : memory.FileNames()) {
    if (name.rfind("stamm/", 0) != 0 && name.rfind("archiv/", 0) != 0) files[name] = memory.FileBytes(name);
  }
  return files;
}

TEST(LargeIssue, RealRunGivesTheBytesOfTheRunInMemory) {
  WorkDir work;
  const fs::path archive = work.Path() / "issue";
  Generate(archive, 6000, 3);
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  fs::create_directories(work.Path() / "archiv");
  fs::copy_file(archive / "1997-01.DBF", work.Path() / "archiv/1997-01.DBF");
  fs::copy_file(archive / "1997-01.DBT", work.Path() / "archiv/1997-01.DBT");
  fs::create_directories(work.Path() / "stamm");
  fs::copy_file(archive / "stamm/RUBRIK.DBF", work.Path() / "stamm/RUBRIK.DBF");

  // The default page size, and pages of 20 KB: many page files.
  for (const std::vector<std::string>& limit : {std::vector<std::string>{}, std::vector<std::string>{"20"}}) {
    SCOPED_TRACE(limit.empty() ? "default page limit" : "page limit 20");
    fs::remove_all(site);
    fs::create_directories(site);
    std::vector<std::string> args = {"../stamm", "../archiv/1997-01"};
    args.insert(args.end(), limit.begin(), limit.end());
    const RunResult real = RunProgram(site, args);
    ASSERT_EQ(real.exitCode, 0) << real.err;

    std::vector<std::string> memoryArgs = {"stamm", "archiv\\1997-01"};
    memoryArgs.insert(memoryArgs.end(), limit.begin(), limit.end());
    int memoryExit = -1;
    const std::map<std::string, std::string> expected = ConvertInMemory(archive, memoryArgs, memoryExit);
    ASSERT_EQ(memoryExit, 0);

    std::map<std::string, std::string> got = Tree(site);
    // The lock files of the site and of the issue, which only a disk keeps.
    for (const char* lock : {".kleinweb/bku.lck", ".kleinweb/ausgaben/1997_01.lck"}) {
      EXPECT_EQ(got.count(lock), 1u) << lock;
      got.erase(lock);
    }
    ASSERT_GT(got.size(), 5u);
    EXPECT_EQ(got.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      const auto found = got.find(name);
      if (found == got.end()) {
        ADD_FAILURE() << name << " missing";
        continue;
      }
      EXPECT_TRUE(found->second == bytes) << name << " differs (" << found->second.size() << " bytes against "
                                          << bytes.size() << ")";
    }
  }
}

// The file size limit stops a page's write: the run still ends with exit code 2 naming an output file,
// removes its temporary index and leaves the overview page alone.
TEST(LargeIssue, WriteFailingAtTheSizeLimitFailsTheRun) {
  WorkDir work;
  const fs::path archive = work.Path() / "issue";
  Generate(archive, 3000, 4);
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  const std::string overview = "<HTML>not touched</HTML>";
  WriteFile((site / OverviewName).string(), overview);
  WorkDir capture;
  const std::string issue = (archive / "1997-01").string();
  const pid_t pid = StartProgram(site, {(archive / "stamm").string(), issue}, capture.Path(), 200 * 1024);
  const RunResult result = WaitProgram(pid, capture.Path());
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find(".kleinweb/ausgaben/1997_01/TEMP"), std::string::npos) << result.err;
  EXPECT_TRUE(TemporaryIndexes(site).empty());
  EXPECT_EQ(ReadFile((site / OverviewName).string()), overview);
}

}  // namespace
}  // namespace kleinweb

// Children started and waited for: their exit codes, what they write to standard error, their reports
// on standard output, and a stop signal that arrives while they run.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_processes.h"

namespace kleinweb {
namespace {

const std::string Shell = "/bin/sh";

// The started child's id, 0 when it could not be started.
int Started(ChildProcesses& children, const std::string& program, const std::vector<std::string>& words) {
  int id = 0;
  const Status started = children.Start(program, words, id);
  EXPECT_EQ(started.IsOk(), id > 0) << started.Reason();
  return id;
}

// A child's standard output is its report: the last whole line, kept while it runs and handed over with
// its end; a wait with a time returns when that time has passed without a report or an end.
TEST(ChildProcesses, ReportsOnStandardOutputAndAWaitWithATime) {
  const std::filesystem::path goOn =
      std::filesystem::temp_directory_path() / ("kleinweb-report-test-" + std::to_string(getpid()));
  std::filesystem::remove(goOn);
  ChildProcesses children;
  // The child reports twice, leaves a line unfinished, and waits until the test lets it go on.
  const int reporting = Started(children, Shell,
                                {"-c", "echo '1 3'; echo '2 3'; printf '3 '; while [ ! -e \"$0\" ]; do sleep 0.01; done; "
                                       "echo done >&2; echo 3; echo ende",
                                 goOn.string()});
  ASSERT_GT(reporting, 0);
  ChildEnd end;
  ChildProcesses::Event event = ChildProcesses::Event::TimePassed;
  while (children.LastReport(reporting) != "2 3") {
    event = children.WaitForNext(end);
    ASSERT_EQ(event, ChildProcesses::Event::Reported);
  }
  // Waiting, it writes nothing more: a wait of no time finds nothing, once what it wrote is taken up,
  // and the unfinished line is no report.
  do {
    event = children.WaitForNext(end, 0);
  } while (event == ChildProcesses::Event::Reported);
  EXPECT_EQ(event, ChildProcesses::Event::TimePassed);
  EXPECT_EQ(children.LastReport(reporting), "2 3");
  EXPECT_EQ(children.LastReport(reporting + 1), "");  // no such child

  // Let go on, it ends; its report goes with it.
  { std::ofstream created(goOn); }
  while ((event = children.WaitForNext(end)) == ChildProcesses::Event::Reported) {
  }
  std::filesystem::remove(goOn);
  ASSERT_EQ(event, ChildProcesses::Event::ChildEnded);
  EXPECT_EQ(end.id, reporting);
  EXPECT_EQ(end.errorOutput, "done\n");
  EXPECT_EQ(end.lastReport, "ende");
  EXPECT_EQ(children.LastReport(reporting), "");
}

TEST(ChildProcesses, ExitCodesAndErrorOutputOfEachChild) {
  ChildProcesses children;
  const int quiet = Started(children, Shell, {"-c", "exit 0"});
  // Its last report, written just before it ends, comes with its end.
  const int failing =
      Started(children, Shell, {"-c", "echo eins >&2; echo '1 1'; echo zwei >&2; echo bericht; exit 3"});
  // Far more than a pipe holds: the parent reads while it waits, and keeps the first 64 KB.
  const int talkative = Started(
      children, Shell, {"-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789 >&2; i=$((i+1)); done"});
  const int killed = Started(children, Shell, {"-c", "kill -9 $$"});
  ASSERT_TRUE(quiet > 0 && failing > 0 && talkative > 0 && killed > 0);
  EXPECT_EQ(children.Running(), 4u);

  std::set<int> ended;
  ChildEnd end;
  for (ChildProcesses::Event event; (event = children.WaitForNext(end)) != ChildProcesses::Event::NothingRunning;) {
    if (event == ChildProcesses::Event::Reported) continue;
    ASSERT_EQ(event, ChildProcesses::Event::ChildEnded);
    ended.insert(end.id);
    if (end.id == quiet) {
      EXPECT_EQ(end.exitCode, 0);
      EXPECT_EQ(end.errorOutput, "");
      EXPECT_EQ(end.lastReport, "");
    } else if (end.id == failing) {
      EXPECT_EQ(end.exitCode, 3);
      EXPECT_EQ(end.errorOutput, "eins\nzwei\n");
      EXPECT_EQ(end.lastReport, "bericht");
    } else if (end.id == talkative) {
      EXPECT_EQ(end.exitCode, 0);
      EXPECT_EQ(end.errorOutput.size(), ErrorOutputLimit);
    } else if (end.id == killed) {
      EXPECT_EQ(end.exitCode, -1);
      EXPECT_EQ(end.endedBy, SIGKILL);
    }
  }
  EXPECT_EQ(ended, (std::set<int>{quiet, failing, talkative, killed}));
  EXPECT_EQ(children.Running(), 0u);
  EXPECT_EQ(children.StopSignal(), 0);

  int id = 1;
  EXPECT_FALSE(children.Start("/no/such/program", {}, id).IsOk());
  EXPECT_EQ(id, 0);
}

// A stop signal does not end this process: the wait reports it once, the stop is handed on, and the
// children end by it.
TEST(ChildProcesses, StopSignalIsHandedOnToTheChildren) {
  ChildProcesses children;
  const int first = Started(children, Shell, {"-c", "exec sleep 60"});
  const int second = Started(children, Shell, {"-c", "exec sleep 60"});
  ASSERT_TRUE(first > 0 && second > 0);
  raise(SIGINT);
  ChildEnd end;
  ASSERT_EQ(children.WaitForNext(end), ChildProcesses::Event::StopAsked);
  EXPECT_EQ(children.StopSignal(), SIGINT);
  children.StopAll();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(children.WaitForNext(end), ChildProcesses::Event::ChildEnded);
    EXPECT_EQ(end.endedBy, SIGINT);
  }
  EXPECT_EQ(children.WaitForNext(end), ChildProcesses::Event::NothingRunning);
}

TEST(ChildProcesses, OwnProgramPath) {
  const std::string path = OwnProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.find("platform_tests"), std::string::npos) << path;
}

}  // namespace
}  // namespace kleinweb

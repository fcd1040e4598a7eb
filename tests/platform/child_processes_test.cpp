// Children started and waited for: their exit codes, what they write to standard error, and a stop
// signal that arrives while they run.
#include <signal.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_processes.h"

namespace kleinweb {
namespace {

const std::string Shell = "/bin/sh";

TEST(ChildProcesses, ExitCodesAndErrorOutputOfEachChild) {
  ChildProcesses children;
  int error = 0;
  const int quiet = children.Start(Shell, {"-c", "exit 0"}, error);
  const int failing = children.Start(Shell, {"-c", "echo eins >&2; echo zwei >&2; exit 3"}, error);
  // Far more than a pipe holds: the parent reads while it waits, and keeps the first 64 KB.
  const int talkative = children.Start(Shell, {"-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789 >&2; i=$((i+1)); done"}, error);
  const int killed = children.Start(Shell, {"-c", "kill -9 $$"}, error);
  ASSERT_TRUE(quiet > 0 && failing > 0 && talkative > 0 && killed > 0);
  EXPECT_EQ(children.Running(), 4u);

  std::set<int> ended;
  ChildEnd end;
  while (children.WaitForNext(end) == ChildProcesses::Event::ChildEnded) {
    ended.insert(end.id);
    if (end.id == quiet) {
      EXPECT_EQ(end.exitCode, 0);
      EXPECT_EQ(end.errorOutput, "");
    } else if (end.id == failing) {
      EXPECT_EQ(end.exitCode, 3);
      EXPECT_EQ(end.errorOutput, "eins\nzwei\n");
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

  EXPECT_EQ(children.Start("/no/such/program", {}, error), 0);
  EXPECT_NE(error, 0);
}

// A stop signal does not end this process: the wait reports it once, the stop is handed on, and the
// children end by it.
TEST(ChildProcesses, StopSignalIsHandedOnToTheChildren) {
  ChildProcesses children;
  int error = 0;
  const int first = children.Start(Shell, {"-c", "exec sleep 60"}, error);
  const int second = children.Start(Shell, {"-c", "exec sleep 60"}, error);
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

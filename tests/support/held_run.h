// Runs of the program with a hold (tests/run/held_program.cpp): started as StartProgram starts the
// program, the run stops itself just before it creates the first file that matches a pattern, so that a
// test acts on it at that point (a signal, its output closed, a kill) and then lets it go on with SIGCONT.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/conversion_fixture.h"

namespace kleinweb::conversion_testing {

// Inside the walk: a classic run about to create its second page of ads has written its first one, and
// its temporary index is there.
inline const std::string BeforeSecondAdPage = "*/TEMP*.2.htm";

// The command that starts the program with a hold at `holdAt`, for StartCommand and RunOnTerminal;
// `holdOn` names the operation held ("create", "rename", "write").
inline std::vector<std::string> HeldCommand(const std::string& holdAt, const std::string& holdOn = "create") {
  return {"/usr/bin/env", "KLEINWEB_HOLD_AT=" + holdAt, "KLEINWEB_HOLD_ON=" + holdOn, KLEINWEB_HELD_BINARY};
}

inline pid_t StartHeldProgram(const fs::path& dir, const std::string& holdAt, const std::vector<std::string>& args,
                              const fs::path& capture, int outputFd = -1, const std::string& holdOn = "create") {
  return StartCommand(HeldCommand(holdAt, holdOn), dir, args, capture, -1, false, outputFd);
}

// Waits until the run started by StartHeldProgram stands at its hold. Fails, telling how the run ended,
// when it ended without reaching it; the run is gone then.
inline ::testing::AssertionResult Held(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WUNTRACED) != pid) return ::testing::AssertionFailure() << "no such run";
  if (WIFSTOPPED(status)) return ::testing::AssertionSuccess();
  if (WIFEXITED(status)) {
    return ::testing::AssertionFailure() << "the run ended with exit code " << WEXITSTATUS(status)
                                         << " before its hold";
  }
  return ::testing::AssertionFailure() << "the run ended by signal " << WTERMSIG(status) << " before its hold";
}

}  // namespace kleinweb::conversion_testing

#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace kleinweb {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string SlotFile(const TempDir& dir, int slot) { return dir / ("slot" + std::to_string(slot)); }

// A signal that stops the process removes the path of every slot of the table, the last one included,
// and no other file.
TEST(StopSignals, AStopRemovesThePathOfEverySlotAndNothingElse) {
  TempDir dir;
  for (int slot = 0; slot < TemporarySlotCount; ++slot) std::ofstream(SlotFile(dir, slot)) << slot;
  const std::string kept = dir / "kept";
  std::ofstream(kept) << "kept";

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StopSignalGuard guard;
    for (int slot = 0; slot < TemporarySlotCount; ++slot) NoteTemporaryPath(slot, SlotFile(dir, slot));
    raise(SIGTERM);
    _exit(1);  // the handler ends the process before
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  for (int slot = 0; slot < TemporarySlotCount; ++slot) {
    EXPECT_FALSE(fs::exists(SlotFile(dir, slot))) << "slot " << slot;
  }
  EXPECT_TRUE(fs::exists(kept));
}

// Slots are independent of each other, and a number outside the table notes nothing, forgets nothing
// and holds no path.
TEST(StopSignals, SlotsHoldTheirOwnPathsAndNumbersOutsideTheTableHoldNone) {
  StopSignalGuard guard;
  NoteTemporaryPath(0, "first");
  NoteTemporaryPath(TemporarySlotCount - 1, "last");
  for (int outside : {-1, TemporarySlotCount, TemporarySlotCount + 1}) {
    NoteTemporaryPath(outside, "outside");
    EXPECT_EQ(NotedTemporaryPath(outside), "") << outside;
    ForgetTemporaryPath(outside);
    RemoveNotedPathDirectly(outside);
  }
  EXPECT_EQ(NotedTemporaryPath(0), "first");
  EXPECT_EQ(NotedTemporaryPath(TemporarySlotCount - 1), "last");
  ForgetTemporaryPath(0);
  EXPECT_EQ(NotedTemporaryPath(0), "");
  EXPECT_EQ(NotedTemporaryPath(TemporarySlotCount - 1), "last");
}

}  // namespace
}  // namespace kleinweb

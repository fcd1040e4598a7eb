// The site's lock: a lock that cannot be taken gives null with its code and the one message every user
// of the lock shows.
#include "publish/site_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/host_system.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

TEST(SiteLock, ALockThatCannotBeTakenGivesItsCodeAndNoWaitingLine) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  faulty.FailEvery(FaultOp::Lock, "*bku.lck", ENOLCK);
  SilentTerminal silent;
  TextScreen textScreen(silent);
  ScreenRow screen(textScreen);
  screen.statusRow = 3;

  std::unique_ptr<FileLock> lock;
  EXPECT_TRUE(TakeSiteLock(faulty, screen, true, lock).IsSystem(ENOLCK));
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(screen.statusRow, 3);
  EXPECT_TRUE(WaitForSiteLock(faulty, lock).IsSystem(ENOLCK));
  EXPECT_EQ(lock, nullptr);

  faulty.ClearRules();
  EXPECT_TRUE(TakeSiteLock(faulty, screen, true, lock).IsOk());
  EXPECT_NE(lock, nullptr);
}

TEST(SiteLock, TheMessageNamesTheLockTheReasonAndWhatIsLeft) {
  // The path with the system's own separator: .kleinweb\bku.lck on Windows.
  EXPECT_EQ(SiteLockProblem(Status::System(ENOLCK), "bku.htm bleibt unver\u00e4ndert."),
            "Die Sperrdatei .kleinweb" + std::string(1, HostDirectorySeparator()) +
                "bku.lck kann nicht gesperrt werden: Keine Sperre verf\u00fcgbar; bku.htm bleibt unver\u00e4ndert.");
  // A failure that came without a reason is told as an input/output error.
  EXPECT_EQ(SiteLockProblem(Status(), "der bisherige Suchindex bleibt."),
            SiteLockProblem(Status::System(EIO), "der bisherige Suchindex bleibt."));
}

}  // namespace
}  // namespace kleinweb

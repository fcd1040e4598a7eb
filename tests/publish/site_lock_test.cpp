// The site's lock: a lock that cannot be taken gives null with its code and the one message every user
// of the lock shows.
#include "publish/site_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/io_status.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

TEST(SiteLock, ALockThatCannotBeTakenGivesItsCodeAndNoWaitingLine) {
  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
  faulty.FailEvery(FaultOp::Lock, "bku.lck", ENOLCK);
  ScreenRow screen;
  screen.statusRow = 3;

  int err = 0;
  EXPECT_EQ(TakeSiteLock(faulty, screen, true, err), nullptr);
  EXPECT_EQ(err, ENOLCK);
  EXPECT_EQ(screen.statusRow, 3);
  err = 0;
  EXPECT_EQ(WaitForSiteLock(faulty, err), nullptr);
  EXPECT_EQ(err, ENOLCK);

  faulty.ClearRules();
  EXPECT_NE(TakeSiteLock(faulty, screen, true, err), nullptr);
  EXPECT_EQ(err, 0);
}

TEST(SiteLock, TheMessageNamesTheLockTheReasonAndWhatIsLeft) {
  EXPECT_EQ(SiteLockProblem(ENOLCK, "bku.htm bleibt unver\u00e4ndert."),
            "Die Sperrdatei bku.lck kann nicht gesperrt werden: Keine Sperre verf\u00fcgbar; "
            "bku.htm bleibt unver\u00e4ndert.");
  // A failure that came without a code is told as an input/output error.
  EXPECT_EQ(SiteLockProblem(0, "der bisherige Suchindex bleibt."),
            SiteLockProblem(EIO, "der bisherige Suchindex bleibt."));
}

}  // namespace
}  // namespace kleinweb

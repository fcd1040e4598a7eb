#include "publish/site_lock.h"

#include <cerrno>
#include <cstdint>

#include "console/status_lines.h"
#include "console/text_screen.h"
#include "platform/io_status.h"
#include "platform/stop_signals.h"

namespace kleinweb {

namespace {

// Code page 437.
constexpr std::string_view WaitingStatus = "Warte auf die Sperre bku.lck (ein anderer Lauf erg\x84nzt bku.htm)";

}  // namespace

std::unique_ptr<FileLock> TakeSiteLock(FileSystem& fs, ScreenRow& screen, bool belowProgressLine, int& err) {
  const std::string lockName(SiteLockName);
  std::unique_ptr<FileLock> lock;
  Status tried = fs.TryLockExclusive(lockName, lock);
  err = PendingCode(tried);
  if (lock || err != EWOULDBLOCK) return lock;
  // Another run holds it.
  if (belowProgressLine) screen.statusRow = static_cast<std::uint8_t>(screen.statusRow + 1);
  ShowStatusLine(screen, WaitingStatus);
  // The cursor below it; without a terminal this prints the line now, not after the wait.
  SetCursor(1, static_cast<std::uint8_t>(screen.statusRow + 1));
  SetStopCursorRow(screen.statusRow + 1);
  err = PendingCode(fs.LockExclusive(lockName, lock));
  return lock;
}

std::unique_ptr<FileLock> WaitForSiteLock(FileSystem& fs, int& err) {
  std::unique_ptr<FileLock> lock;
  err = PendingCode(fs.LockExclusive(std::string(SiteLockName), lock));
  return lock;
}

std::string SiteLockProblem(int err, std::string_view consequence) {
  return "Die Sperrdatei " + std::string(SiteLockName) + " kann nicht gesperrt werden: " +
         DescribeIoCode(err != 0 ? err : EIO) + "; " + std::string(consequence);
}

}  // namespace kleinweb

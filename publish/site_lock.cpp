#include "publish/site_lock.h"

#include <cerrno>
#include <cstdint>

#include "console/status_lines.h"
#include "console/text_screen.h"
#include "platform/status.h"
#include "platform/stop_signals.h"

namespace kleinweb {

namespace {

// Code page 437.
constexpr std::string_view WaitingStatus = "Warte auf die Sperre bku.lck (ein anderer Lauf erg\x84nzt bku.htm)";

}  // namespace

Status TakeSiteLock(FileSystem& fs, ScreenRow& screen, bool belowProgressLine,
                    std::unique_ptr<FileLock>& lock) {
  const std::string lockName(SiteLockName);
  Status tried = fs.TryLockExclusive(lockName, lock);
  if (lock || !tried.IsSystem(EWOULDBLOCK)) return tried;
  // Another run holds it.
  if (belowProgressLine) screen.statusRow = static_cast<std::uint8_t>(screen.statusRow + 1);
  ShowStatusLine(screen, WaitingStatus);
  // The cursor below it; without a terminal this prints the line now, not after the wait.
  screen.textScreen.SetCursor(1, static_cast<std::uint8_t>(screen.statusRow + 1));
  SetStopCursorRow(screen.statusRow + 1);
  return fs.LockExclusive(lockName, lock);
}

Status WaitForSiteLock(FileSystem& fs, std::unique_ptr<FileLock>& lock) {
  return fs.LockExclusive(std::string(SiteLockName), lock);
}

std::string SiteLockProblem(const Status& failure, std::string_view consequence) {
  return "Die Sperrdatei " + std::string(SiteLockName) +
         " kann nicht gesperrt werden: " + (failure.IsOk() ? Status::System(EIO) : failure).Reason() + "; " +
         std::string(consequence);
}

}  // namespace kleinweb

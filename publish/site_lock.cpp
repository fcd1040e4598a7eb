#include "publish/site_lock.h"

#include <cerrno>
#include <cstdint>

#include "console/status_lines.h"
#include "console/text_screen.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

// Code page 437.
constexpr std::string_view WaitingStatus = "Warte auf die Sperre bku.lck (ein anderer Lauf erg\x84nzt bku.htm)";

constexpr std::string_view IssueLockSuffix = ".lck";

// Both locks of a site taken over from the earlier layout.
class BothLocks : public FileLock {
 public:
  BothLocks(std::unique_ptr<FileLock> work, std::unique_ptr<FileLock> beside)
      : work_(std::move(work)), beside_(std::move(beside)) {}

 private:
  std::unique_ptr<FileLock> work_;
  std::unique_ptr<FileLock> beside_;
};

// Takes the lock of `path`; when another run holds it, shows the waiting line once (`shown`) and waits.
Status TakeShowingTheWait(FileSystem& fs, const std::string& path, ScreenRow& screen, bool belowProgressLine,
                          bool& shown, std::unique_ptr<FileLock>& lock) {
  Status tried = fs.TryLockExclusive(path, lock);
  if (lock || !tried.IsSystem(EWOULDBLOCK)) return tried;
  // Another run holds it.
  if (!shown) {
    shown = true;
    if (belowProgressLine) screen.statusRow = static_cast<std::uint8_t>(screen.statusRow + 1);
    ShowStatusLine(screen, WaitingStatus);
    // The cursor below it; without a terminal this prints the line now, not after the wait.
    screen.textScreen.SetCursor(1, static_cast<std::uint8_t>(screen.statusRow + 1));
    SetStopCursorRow(screen.statusRow + 1);
  }
  return fs.LockExclusive(path, lock);
}

// With the work folder's lock held in `lock`: takes the lock file beside the pages too, if there is
// one, and removes it; `take` takes a lock of a path as the caller does.
template <typename Take>
Status TakeOverEarlierLock(FileSystem& fs, std::unique_ptr<FileLock>& lock, Take take) {
  const std::string beside(SiteLockName);
  if (fs.Stat(beside).kind == FileKind::Missing) return Status();
  std::unique_ptr<FileLock> besideLock;
  if (Status locked = take(beside, besideLock); !besideLock) {
    if (locked.IsSystem(ENOENT)) return Status();  // removed meanwhile by the run that held it
    lock.reset();
    return std::move(locked).At(beside, "Sperren");
  }
  fs.Remove(beside);  // one that stays is taken again by the next run
  lock = std::make_unique<BothLocks>(std::move(lock), std::move(besideLock));
  return Status();
}

}  // namespace

std::string SiteLockPath() { return std::string(WorkFolderName) + "/" + std::string(SiteLockName); }

Status TakeSiteLock(FileSystem& fs, ScreenRow& screen, bool belowProgressLine,
                    std::unique_ptr<FileLock>& lock) {
  if (Status provided = ProvideWorkFolder(fs); !provided.IsOk()) return provided;
  bool shown = false;
  auto take = [&](const std::string& path, std::unique_ptr<FileLock>& taken) {
    return TakeShowingTheWait(fs, path, screen, belowProgressLine, shown, taken);
  };
  if (Status locked = take(SiteLockPath(), lock); !lock) return locked;
  return TakeOverEarlierLock(fs, lock, take);
}

Status WaitForSiteLock(FileSystem& fs, std::unique_ptr<FileLock>& lock) {
  if (Status provided = ProvideWorkFolder(fs); !provided.IsOk()) return provided;
  auto take = [&](const std::string& path, std::unique_ptr<FileLock>& taken) { return fs.LockExclusive(path, taken); };
  if (Status locked = take(SiteLockPath(), lock); !lock) return locked;
  return TakeOverEarlierLock(fs, lock, take);
}

std::string IssueLockPath(std::string_view directory) {
  return std::string(IssueFilesName) + "/" + std::string(directory) + std::string(IssueLockSuffix);
}

Status TakeIssueLock(FileSystem& fs, std::string_view directory, std::unique_ptr<FileLock>& lock) {
  if (Status provided = ProvideIssueFilesFolder(fs); !provided.IsOk()) return provided;
  const std::string path = IssueLockPath(directory);
  if (Status locked = fs.LockExclusive(path, lock); !lock) return std::move(locked).At(path, "Sperren");
  return Status();
}

Status TryIssueLock(FileSystem& fs, std::string_view directory, std::unique_ptr<FileLock>& lock) {
  const std::string path = IssueLockPath(directory);
  if (Status locked = fs.TryLockExclusive(path, lock); !lock) return std::move(locked).At(path, "Sperren");
  return Status();
}

std::string SiteLockProblem(const Status& failure, std::string_view consequence) {
  const std::string refused = failure.Path().empty() ? SiteLockPath() : failure.Path();
  return "Die Sperrdatei " + ShownPath(refused) +
         " kann nicht gesperrt werden: " + (failure.IsOk() ? Status::System(EIO) : failure).Reason() + "; " +
         std::string(consequence);
}

}  // namespace kleinweb

// The site's lock: runs that write into the same site directory at once take turns on a lock of the file
// SiteLockName in the site's work folder (publish/work_folder.h), which the first run creates readable
// and writable by its owner alone and which stays: only who may write the site can open it, so nobody
// else can hold the lock and stall the runs. The overview pages of both sites and the search index are
// changed only under it.
//
// The pages of one issue directory are put in place (publish/issue_commit.h) under that issue's lock,
// on the file <issue directory>.lck in the work folder (1997_01.lck), made the same way and staying too.
// A run takes its issue's lock before the site's lock, never the other way round, and takes another
// issue's lock only without waiting: so no two runs ever wait for each other.
//
// A site written by an earlier version has its lock file beside the pages, where runs of that version
// still take it: while that file is there, a run takes it too, after the one in the work folder, and
// removes it, so that from then on the work folder's lock alone orders the runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/status_lines.h"
#include "platform/files.h"

namespace kleinweb {

inline constexpr std::string_view SiteLockName = "bku.lck";
// The lock file's path from the site directory.
std::string SiteLockPath();

// Takes the lock of the site in the current directory of `fs`, waiting for another run that holds it
// (the work folder is created when missing); while it
// waits, the status line "Warte auf die Sperre bku.lck ..." shows it, one row further down when
// `belowProgressLine` (the walk's progress line stands at the status row). `lock` stays null when the
// lock cannot be taken, and the Status says why.
Status TakeSiteLock(FileSystem& fs, ScreenRow& screen, bool belowProgressLine,
                    std::unique_ptr<FileLock>& lock);
// Takes the lock of the site in the current directory of `fs`, waiting for another run that holds it
// without showing anything; `lock` stays null when the lock cannot be taken, and the Status says why.
Status WaitForSiteLock(FileSystem& fs, std::unique_ptr<FileLock>& lock);

// The lock file's path of the issue directory `directory`.
std::string IssueLockPath(std::string_view directory);
// Takes the lock of the issue directory `directory` of the site in the current directory of `fs`,
// waiting for another run of that issue that holds it (the work folder is created when missing); `lock`
// stays null when the lock cannot be taken, and the Status, naming the lock file, says why.
Status TakeIssueLock(FileSystem& fs, std::string_view directory, std::unique_ptr<FileLock>& lock);
// The same without waiting: `lock` stays null also while another run holds it.
Status TryIssueLock(FileSystem& fs, std::string_view directory, std::unique_ptr<FileLock>& lock);

// The message for a lock that could not be taken for the reason `failure` (EIO when it is ok), ending in
// `consequence`, what is left as it was ("bku.htm bleibt unverändert."). It names the lock file of
// `failure`'s path (the earlier layout's, beside the pages), the work folder's when it has none.
std::string SiteLockProblem(const Status& failure, std::string_view consequence);

}  // namespace kleinweb

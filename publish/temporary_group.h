// The temporary files of a run in one directory, as one group under one lock.
//
// A group in a directory is the lock file TEMP<id>.LCK and its members TEMP<id>.<name>; the id is the
// process id, followed by _<n> when that name was taken. The run creates the lock file exclusively,
// private to its owner, and holds a lock on it for as long as the group lives; it removes the members and
// then the lock file before it lets the lock go. A run that was killed (SIGKILL, a power cut) cannot
// remove anything, but its lock goes with it: the next run in that directory finds the lock file
// unlocked and removes the members and the lock file (RemoveLeftoverGroups). A group whose lock is held
// belongs to a run still going and is left alone, and so is every entry of another form.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kleinweb {

class TemporaryGroup {
 public:
  TemporaryGroup() = default;
  ~TemporaryGroup();  // releases the lock; the lock file stays unless Release removed it
  TemporaryGroup(const TemporaryGroup&) = delete;
  TemporaryGroup& operator=(const TemporaryGroup&) = delete;

  // Creates the group in `directory` of `fs` ("" for the current one) under the first free id from the
  // attempt `first` on. Ok, or the failure. The group keeps to `fs` from then on.
  Status Create(FileSystem& fs, const std::string& directory, int first = 0);
  bool IsOpen() const { return lock_ != nullptr; }
  int Attempt() const { return attempt_; }
  // directory/TEMP<id>.<name>, and the lock file's path (after a failed Create, the one tried last).
  std::string MemberPath(std::string_view name) const;
  const std::string& LockPath() const { return lockPath_; }
  // TEMP<id>, the start of every member's name.
  const std::string& Stem() const { return stem_; }
  // Removes the lock file (its members must be gone or renamed) and lets the lock go. Ok, or the
  // removal's failure.
  Status Release();
  // Lets the lock go and leaves the lock file, so that the next run clears away members that could
  // not be removed now.
  void Abandon() { lock_.reset(); }

 private:
  FileSystem* files_ = nullptr;
  std::string directory_;
  std::string stem_;  // TEMP<id>
  std::string lockPath_;
  int attempt_ = 0;
  std::unique_ptr<FileLock> lock_;
};

// What RemoveLeftoverGroups found: any group at all, and one a run still holds.
struct LeftoverGroups {
  bool any = false;
  bool held = false;
};

// Removes the groups in `directory` of `fs` that no run holds: their members first, then their lock files.
// Failures are not reported; what cannot be removed stays for a later run.
LeftoverGroups RemoveLeftoverGroups(FileSystem& fs, const std::string& directory);

// RemoveLeftoverGroups for the site's work folder and the folder of the issue directory `issueDirectory`
// in it, where this run keeps its groups; for every place of the earlier layouts too (the site directory,
// its issue directories, named like 1997_01, and the folders of all issues in the work folder) while the
// work folder does not say that those are clear (publish/work_folder.h). What a killed run of another
// issue left in that issue's folder, which nobody publishes, goes with the next run of that issue.
// The directories stay, also one that held nothing else: a run of that issue may be about to write in it.
void RemoveLeftoverGroupsOfSite(FileSystem& fs, std::string_view issueDirectory);

}  // namespace kleinweb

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

// Removes the groups in `directory` of `fs` that no run holds: their members first, then their lock files.
// Failures are not reported; what cannot be removed stays for a later run.
void RemoveLeftoverGroups(FileSystem& fs, const std::string& directory);

// RemoveLeftoverGroups for the site's work folder, where the runs keep their groups, and for the current
// directory and each of its issue directories (a directory, not a link, named like 1997_01: seven
// characters, the fifth "_"), where an earlier version kept them, so that what a killed run left is
// cleared by the next run of any issue, not only by the next run of that issue.
// The directories stay, also one that held nothing else: a run of that issue may be about to write in it.
void RemoveLeftoverGroupsOfSite(FileSystem& fs);

}  // namespace kleinweb

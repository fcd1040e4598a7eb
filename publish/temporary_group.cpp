#include "publish/temporary_group.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/process_id.h"
#include "platform/status.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

constexpr std::string_view Prefix = "TEMP";
constexpr std::string_view LockSuffix = ".LCK";
// Issue directories are named year, "_", month: 1997_01.
constexpr std::size_t IssueDirectoryLength = 7;
constexpr std::size_t IssueDirectorySeparatorAt = 4;
// Ids tried before giving up: a taken one is an entry of a run going on, or something planted.
constexpr int Attempts = 1000;

std::string InDirectory(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string StemOf(int attempt) {
  std::string stem(Prefix);
  stem += std::to_string(ProcessNumber());
  if (attempt > 0) {
    stem += '_';
    stem += std::to_string(attempt);
  }
  return stem;
}

// TEMP<id>.LCK with an id of digits and underscores: the stem TEMP<id>, else empty.
std::string_view LockStem(std::string_view name) {
  if (name.size() <= Prefix.size() + LockSuffix.size()) return {};
  if (name.substr(0, Prefix.size()) != Prefix || name.substr(name.size() - LockSuffix.size()) != LockSuffix) {
    return {};
  }
  std::string_view id = name.substr(Prefix.size(), name.size() - Prefix.size() - LockSuffix.size());
  if (!std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; })) return {};
  return name.substr(0, name.size() - LockSuffix.size());
}

}  // namespace

TemporaryGroup::~TemporaryGroup() = default;

Status TemporaryGroup::Create(FileSystem& fs, const std::string& directory, int first) {
  lock_.reset();
  files_ = &fs;
  directory_ = directory;
  Status created = Status::System(EEXIST);
  for (attempt_ = first; attempt_ < first + Attempts; ++attempt_) {
    stem_ = StemOf(attempt_);
    lockPath_ = InDirectory(directory_, stem_ + std::string(LockSuffix));
    created = fs.CreateLocked(lockPath_, lock_);
    if (lock_) return Status();
    // Taken, or taken away by a run clearing leftovers between the create and the lock: the next id.
    if (created.IsSystem(EEXIST) || created.IsSystem(ENOENT)) continue;
    // The name was free, so a file under it now is the one this create made before its lock failed
    // (ENOLCK): no run would ever clear it away, as it is named after this process.
    fs.Remove(lockPath_);
    break;
  }
  return created.IsOk() ? Status::System(EEXIST) : created;
}

std::string TemporaryGroup::MemberPath(std::string_view name) const {
  std::string member = stem_;
  member += '.';
  member += name;
  return InDirectory(directory_, member);
}

Status TemporaryGroup::Release() {
  if (!lock_) return Status();
  Status removed = files_->Remove(lockPath_);
  lock_.reset();
  return removed;
}

LeftoverGroups RemoveLeftoverGroups(FileSystem& fs, const std::string& directory) {
  LeftoverGroups found;
  std::vector<std::string> names;
  if (!fs.ListDirectory(directory, names).IsOk()) return found;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string_view stem = LockStem(name);
    if (stem.empty()) continue;
    found.any = true;
    const std::string lockPath = InDirectory(directory, name);
    std::unique_ptr<FileLock> lock;
    fs.TryLockFile(lockPath, lock);
    if (!lock) {  // a run still going holds it, or it is gone
      found.held = found.held || fs.Stat(lockPath).kind != FileKind::Missing;
      continue;
    }
    const std::string memberStart = std::string(stem) + '.';
    for (const std::string& member : names) {
      if (member.size() > memberStart.size() && member.compare(0, memberStart.size(), memberStart) == 0 &&
          member != name) {
        fs.Remove(InDirectory(directory, member));
      }
    }
    fs.Remove(lockPath);
  }
  return found;
}

namespace {

bool IsIssueDirectoryName(std::string_view name) {
  return name.size() == IssueDirectoryLength && name[IssueDirectorySeparatorAt] == '_';
}

// RemoveLeftoverGroups for each issue directory (a directory, not a link) in `folder`.
void RemoveLeftoverGroupsOfIssues(FileSystem& fs, const std::string& folder) {
  std::vector<std::string> names;
  if (!fs.ListDirectory(folder, names).IsOk()) return;
  for (const std::string& name : names) {
    const std::string directory = InDirectory(folder, name);
    if (IsIssueDirectoryName(name) && fs.Stat(directory).kind == FileKind::Directory) {
      RemoveLeftoverGroups(fs, directory);
    }
  }
}

}  // namespace

void RemoveLeftoverGroupsOfSite(FileSystem& fs, std::string_view issueDirectory) {
  const LeftoverGroups earlier = RemoveLeftoverGroups(fs, std::string(WorkFolderName));
  RemoveLeftoverGroups(fs, IssueWorkFolder(issueDirectory));
  const std::string mark(LayoutMarkName);
  if (!earlier.any && fs.Stat(mark).kind != FileKind::Missing) return;
  // A site of an earlier layout, or one a run of an earlier version writes into: every place it used.
  if (earlier.any) fs.Remove(mark);
  RemoveLeftoverGroupsOfIssues(fs, std::string(IssueFilesName));
  RemoveLeftoverGroups(fs, "");
  RemoveLeftoverGroupsOfIssues(fs, "");
  // While a run of an earlier version goes on, what it leaves is cleared by the runs after it.
  if (!earlier.held) MarkLayoutCurrent(fs);
}

}  // namespace kleinweb

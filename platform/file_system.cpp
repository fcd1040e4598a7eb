// The defaults of the locking calls, for file systems no other process shares.
#include <cerrno>

#include "platform/files.h"

namespace kleinweb {

namespace {

class HeldByNobodyElse : public FileLock {};

}  // namespace

Status FileSystem::RemoveDirectory(const std::string&) { return Status::System(ENOSYS); }

Status FileSystem::TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) {
  return LockExclusive(path, lock);
}

Status FileSystem::CreateLocked(const std::string& path, std::unique_ptr<FileLock>& lock) {
  // The lock object is made before the file: memory running out then leaves no file behind.
  auto held = std::make_unique<HeldByNobodyElse>();
  std::unique_ptr<RawFile> file;
  if (Status created = Create(path, true, 0600, file); !created.IsOk()) return created;
  if (Status closed = file->Close(); !closed.IsOk()) {
    Remove(path);
    return closed;
  }
  lock = std::move(held);
  return Status();
}

Status FileSystem::TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (Stat(path).kind != FileKind::Regular) return Status::System(ENOENT);
  lock = std::make_unique<HeldByNobodyElse>();
  return Status();
}

}  // namespace kleinweb

// The defaults of the locking calls, for file systems no other process shares.
#include <cerrno>

#include "platform/files.h"

namespace kleinweb {

namespace {

class HeldByNobodyElse : public FileLock {};

}  // namespace

int FileSystem::RemoveDirectory(const std::string&) { return ENOSYS; }

std::unique_ptr<FileLock> FileSystem::TryLockExclusive(const std::string& path, int& err) {
  return LockExclusive(path, err);
}

std::unique_ptr<FileLock> FileSystem::CreateLocked(const std::string& path, int& err) {
  // The lock object is made before the file: memory running out then leaves no file behind.
  auto lock = std::make_unique<HeldByNobodyElse>();
  std::unique_ptr<RawFile> file = Create(path, true, 0600, err);
  if (!file) return nullptr;
  if (int code = file->Close()) {
    Remove(path);
    err = code;
    return nullptr;
  }
  return lock;
}

std::unique_ptr<FileLock> FileSystem::TryLockFile(const std::string& path, int& err) {
  if (Stat(path).kind != FileKind::Regular) {
    err = ENOENT;
    return nullptr;
  }
  return std::make_unique<HeldByNobodyElse>();
}

}  // namespace kleinweb

/*
 * Forwards file system calls to a wrapped implementation and can end the process at one chosen
 * call. Each forwarding method calls Step first, so a call counts even when the wrapped one then
 * fails. Files from Open and Create are wrapped too and report to the same counter, which gives
 * one numbering across the file system and its files. Only WriteAt passes true to Step and acts on
 * its result.
 */
#include "support/crashing_files.h"

#include <unistd.h>

namespace kleinweb {

namespace {

class CrashingFile : public RawFile {
 public:
  CrashingFile(CrashingFileSystem& owner, std::unique_ptr<RawFile> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    owner_.Step(false);
    return inner_->ReadAt(offset, buffer, n, got);
  }

  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    // Step returns true only here, at a mid-write crash. The half rounds down: n = 5 writes 2
    // bytes, n = 1 writes none. Status and put go unread because the process ends next.
    if (owner_.Step(true)) {
      inner_->WriteAt(offset, buffer, n / 2, put);
      _exit(CrashExitCode);
    }
    return inner_->WriteAt(offset, buffer, n, put);
  }

  Status Size(std::int64_t& size) override {
    owner_.Step(false);
    return inner_->Size(size);
  }
  Status Truncate(std::int64_t size) override {
    owner_.Step(false);
    return inner_->Truncate(size);
  }
  Status Sync() override {
    owner_.Step(false);
    return inner_->Sync();
  }
  Status Close() override {
    owner_.Step(false);
    return inner_->Close();
  }

 private:
  // Held by reference, so the file system must outlive every file it handed out.
  CrashingFileSystem& owner_;
  std::unique_ptr<RawFile> inner_;
};

}  // namespace

CrashingFileSystem::CrashingFileSystem(FileSystem& inner, std::int64_t crashAt, CrashPoint point)
    : inner_(inner), crashAt_(crashAt), point_(point) {}

bool CrashingFileSystem::Step(bool isWrite) {
  ++operations_;
  // The count is raised before this test, so the first call compares 1 and a crashAt of 0 never
  // matches.
  if (operations_ != crashAt_) return false;
  if (isWrite && point_ == CrashPoint::MidWrite) return true;
  // _exit runs no destructors or atexit handlers and flushes no stdio buffers, so nothing tidies
  // up as a normal exit would.
  _exit(CrashExitCode);
}

Status CrashingFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) {
  Step(false);
  // A local receives the result, so the caller's file stays untouched when opening fails.
  std::unique_ptr<RawFile> opened;
  if (Status status = inner_.Open(path, mode, opened); !status.IsOk()) return status;
  file = std::make_unique<CrashingFile>(*this, std::move(opened));
  return Status();
}

Status CrashingFileSystem::Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                  std::unique_ptr<RawFile>& file) {
  Step(false);
  std::unique_ptr<RawFile> created;
  if (Status status = inner_.Create(path, exclusive, permissions, created); !status.IsOk()) return status;
  file = std::make_unique<CrashingFile>(*this, std::move(created));
  return Status();
}

Status CrashingFileSystem::Remove(const std::string& path) {
  Step(false);
  return inner_.Remove(path);
}

Status CrashingFileSystem::MakeDirectory(const std::string& path) {
  Step(false);
  return inner_.MakeDirectory(path);
}

Status CrashingFileSystem::Rename(const std::string& from, const std::string& to) {
  Step(false);
  return inner_.Rename(from, to);
}

Status CrashingFileSystem::SetPermissions(const std::string& path, std::uint32_t permissions) {
  Step(false);
  return inner_.SetPermissions(path, permissions);
}

FileInfo CrashingFileSystem::Stat(const std::string& path) {
  Step(false);
  return inner_.Stat(path);
}

Status CrashingFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  Step(false);
  return inner_.ListDirectory(path, names);
}

Status CrashingFileSystem::LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) {
  Step(false);
  // The lock is handed out unwrapped, so releasing it is not counted.
  return inner_.LockExclusive(path, lock);
}

bool CrashingFileSystem::CanWriteDirectory(const std::string& path) {
  Step(false);
  return inner_.CanWriteDirectory(path);
}

}  // namespace kleinweb

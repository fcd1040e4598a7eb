/*
 * Wraps a file system so that a run can be cut off at one chosen operation. Open and Create hand
 * out each file inside a CrashingFile, which keeps a reference to the file system that made it, so
 * file calls and directory calls advance one shared counter in Step. Step runs before the call is
 * passed on, so the operation that ends the process has not reached the inner file system. The
 * file system must outlive the files it handed out.
 */
#include "support/crashing_files.h"

#include <unistd.h>

namespace kleinweb {

namespace {

class CrashingFile : public RawFile {
 public:
  CrashingFile(CrashingFileSystem& owner, std::unique_ptr<RawFile> inner)
      : owner_(owner), inner_(std::move(inner)) {}

  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
    owner_.Step(false);
    return inner_->ReadAt(offset, buffer, n, err);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) override {
    // True comes back only for the chosen write at MidWrite. Half is rounded down: 5 bytes leave 2
    // in the file, a single byte leaves none.
    if (owner_.Step(true)) {
      inner_->WriteAt(offset, buffer, n / 2, err);
      _exit(CrashExitCode);
    }
    return inner_->WriteAt(offset, buffer, n, err);
  }

  std::int64_t Size(int& err) override {
    owner_.Step(false);
    return inner_->Size(err);
  }
  int Truncate(std::int64_t size) override {
    owner_.Step(false);
    return inner_->Truncate(size);
  }
  int Sync() override {
    owner_.Step(false);
    return inner_->Sync();
  }
  int Close() override {
    owner_.Step(false);
    return inner_->Close();
  }

 private:
  CrashingFileSystem& owner_;
  std::unique_ptr<RawFile> inner_;
};

}  // namespace

CrashingFileSystem::CrashingFileSystem(FileSystem& inner, std::int64_t crashAt, CrashPoint point)
    : inner_(inner), crashAt_(crashAt), point_(point) {}

// Counting comes before the comparison, so the first call is 1 and a crashAt_ of 0 never matches.
// Callers that pass false can ignore the result, since it can only be false for them.
bool CrashingFileSystem::Step(bool isWrite) {
  ++operations_;
  if (operations_ != crashAt_) return false;
  if (isWrite && point_ == CrashPoint::MidWrite) return true;
  _exit(CrashExitCode);
}

std::unique_ptr<RawFile> CrashingFileSystem::Open(const std::string& path, OpenMode mode, int& err) {
  Step(false);
  auto file = inner_.Open(path, mode, err);
  // A failed open has still used up one count.
  if (!file) return nullptr;
  return std::make_unique<CrashingFile>(*this, std::move(file));
}

std::unique_ptr<RawFile> CrashingFileSystem::Create(const std::string& path, bool exclusive,
                                                    std::uint32_t permissions, int& err) {
  Step(false);
  auto file = inner_.Create(path, exclusive, permissions, err);
  if (!file) return nullptr;
  return std::make_unique<CrashingFile>(*this, std::move(file));
}

int CrashingFileSystem::Remove(const std::string& path) {
  Step(false);
  return inner_.Remove(path);
}

int CrashingFileSystem::MakeDirectory(const std::string& path) {
  Step(false);
  return inner_.MakeDirectory(path);
}

int CrashingFileSystem::Rename(const std::string& from, const std::string& to) {
  Step(false);
  return inner_.Rename(from, to);
}

int CrashingFileSystem::SetPermissions(const std::string& path, std::uint32_t permissions) {
  Step(false);
  return inner_.SetPermissions(path, permissions);
}

FileInfo CrashingFileSystem::Stat(const std::string& path) {
  Step(false);
  return inner_.Stat(path);
}

int CrashingFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  Step(false);
  return inner_.ListDirectory(path, names);
}

std::unique_ptr<FileLock> CrashingFileSystem::LockExclusive(const std::string& path, int& err) {
  Step(false);
  // The lock is returned unwrapped, so releasing it is not counted.
  return inner_.LockExclusive(path, err);
}

bool CrashingFileSystem::CanWriteDirectory(const std::string& path) {
  Step(false);
  return inner_.CanWriteDirectory(path);
}

}  // namespace kleinweb

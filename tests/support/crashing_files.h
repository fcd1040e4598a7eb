// A file system that ends the process in the middle of a run, for tests of what a crash leaves behind.
//
// It passes every operation on to the wrapped file system and counts them, the operations of the files
// it opened included. When the count reaches the chosen operation, the process ends at once with
// _exit(CrashExitCode), as if it were killed: before the operation, or, for a write, after the first
// half of its bytes reached the file. Meant for a child process made with fork().
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace kleinweb {

inline constexpr int CrashExitCode = 86;

enum class CrashPoint {
  BeforeOperation,  // the chosen operation never happens
  MidWrite,         // a write stops half-way; any other operation is not done at all
};

class CrashingFileSystem : public FileSystem {
 public:
  // Ends the process at operation `crashAt` (counted from 1); 0 never ends it, only counts.
  CrashingFileSystem(FileSystem& inner, std::int64_t crashAt, CrashPoint point);

  std::int64_t Operations() const { return operations_; }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override;
  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override;
  Status Remove(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SetPermissions(const std::string& path, std::uint32_t permissions) override;
  FileInfo Stat(const std::string& path) override;
  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  bool CanWriteDirectory(const std::string& path) override;

  // Used by the wrapped files. Counts one operation and ends the process when it is the chosen one,
  // except for a write at CrashPoint::MidWrite: then it returns true and the caller ends the process
  // after writing half.
  bool Step(bool isWrite);

 private:
  FileSystem& inner_;
  std::int64_t crashAt_;
  CrashPoint point_;
  std::int64_t operations_ = 0;
};

}  // namespace kleinweb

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

  std::unique_ptr<RawFile> Open(const std::string& path, OpenMode mode, int& err) override;
  std::unique_ptr<RawFile> Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                  int& err) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int SetPermissions(const std::string& path, std::uint32_t permissions) override;
  FileInfo Stat(const std::string& path) override;
  int ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  std::unique_ptr<FileLock> LockExclusive(const std::string& path, int& err) override;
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

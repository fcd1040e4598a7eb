// A file system held in memory, for tests, fuzz targets and benchmarks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

// A file system held in memory: a flat map from path to bytes plus a set of directories.
// Directories need not exist before files are put into them, except that MakeDirectory of an existing
// name fails with EEXIST and a file cannot be created where a directory is.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override;
  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override;
  Status Remove(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveDirectory(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SetPermissions(const std::string& path, std::uint32_t permissions) override;
  FileInfo Stat(const std::string& path) override;
  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  bool CanWriteDirectory(const std::string& path) override;

  // Direct access for tests.
  void PutFile(const std::string& path, std::string bytes);
  bool HasFile(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;  // empty when missing
  std::vector<std::string> FileNames() const;

  struct Node;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kleinweb

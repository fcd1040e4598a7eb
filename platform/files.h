// The file services the program uses, behind one small seam.
//
// Everything the program does with files goes through a FileSystem: the host's (POSIX or Windows) for
// real runs; tests and fuzz targets bring their own (testing/: one in memory, wrappers that inject
// faults). The conversion code does not know which one it has: it is handed one (platform/environment.h).
//
// Paths are host paths ("/" separated; on Windows also with a drive, "C:/kartex"), in UTF-8. Every call
// returns a Status (platform/status.h): ok, or the system's errno value (on Windows too) or
// NotRegularFile, without a path or action; the caller names those. A value comes back through the last
// parameter.
//
// The locking calls have defaults (platform/file_system.cpp) for file systems that hold no other
// process's files, such as the one in memory: taking a lock always succeeds there, and CreateLocked and
// TryLockFile only create or look at the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kleinweb {

enum class OpenMode { Read, ReadWrite };

enum class FileKind { Missing, Regular, Directory, Other };

struct FileInfo {
  FileKind kind = FileKind::Missing;
  std::uint32_t permissions = 0;  // the mode's permission bits (0777)
  std::int64_t size = 0;
};

// One open file, addressed by byte offset. Not buffered.
class RawFile {
 public:
  virtual ~RawFile() = default;
  // Reads up to n bytes at offset; `got` tells how many (fewer only at the end of the file when ok, the
  // bytes read before the failure otherwise).
  virtual Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) = 0;
  // Writes n bytes at offset; `put` tells how many (all when ok, those written before the failure
  // otherwise: a full device fails with ENOSPC).
  virtual Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) = 0;
  // ReadAt of bytes the system holds in memory already: it fails with EAGAIN, or reads fewer bytes,
  // where it would have to wait for the device. A file that cannot tell reads as ReadAt does.
  virtual Status ReadAtHand(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) {
    return ReadAt(offset, buffer, n, got);
  }
  // Tells the system that n bytes at offset are to be read soon, so that it fetches them from the device
  // meanwhile. A hint: it fails never, and a file that cannot use it ignores it.
  virtual void WillRead(std::int64_t offset, std::size_t n) {
    (void)offset;
    (void)n;
  }
  virtual Status Size(std::int64_t& size) = 0;
  virtual Status Truncate(std::int64_t size) = 0;
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
};

// Held while an exclusive lock is taken; releasing it (destruction) unlocks.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file, without waiting; anything else fails (EISDIR for a directory,
  // NotRegularFile for a device, pipe or socket).
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) = 0;
  // Creates a file for reading and writing. Not exclusive: an existing file is emptied.
  // Exclusive: fails with EEXIST when any entry of that name exists, and never follows a link.
  virtual Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                        std::unique_ptr<RawFile>& file) = 0;
  virtual Status Remove(const std::string& path) = 0;
  virtual Status MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory (ENOTEMPTY otherwise). File systems without it answer ENOSYS.
  virtual Status RemoveDirectory(const std::string& path);
  // Replaces `to` atomically when it exists.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  virtual Status SetPermissions(const std::string& path, std::uint32_t permissions) = 0;
  // Does not follow a final link: a link shows as FileKind::Other.
  virtual FileInfo Stat(const std::string& path) = 0;
  // Names of the entries of a directory, without "." and "..".
  virtual Status ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // Takes an exclusive lock on `path`, waiting for other holders: a directory, or a file (created when
  // missing, readable and writable by its owner alone, and left in place). Locks are advisory; they only
  // order the processes that take them.
  virtual Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) = 0;
  // LockExclusive without waiting: fails with EWOULDBLOCK while another holder has the lock.
  virtual Status TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock);
  // Creates the file `path` exclusively (EEXIST when any entry of that name exists, a link never
  // followed), readable and writable by its owner alone, and holds an exclusive lock on it while the
  // returned object lives, also against a process that takes it with TryLockFile meanwhile: should the
  // name no longer lead to the file once it is locked, the call fails with ENOENT.
  virtual Status CreateLocked(const std::string& path, std::unique_ptr<FileLock>& lock);
  // Takes an exclusive lock on the existing regular file `path` without waiting, for as long as the
  // returned object lives: fails with EWOULDBLOCK while a process holds a lock on it, with ENOENT when
  // the name is missing or leads elsewhere once locked. A process that ends, however it ends, holds
  // no lock any more.
  virtual Status TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock);
  // Whether the process may write into the directory.
  virtual bool CanWriteDirectory(const std::string& path) = 0;
  // Whether its paths are the host's own files as the system reaches them: only then may the program
  // reach them around the seam (reads ahead on descriptors of their own, a removal when memory has run
  // out). False for every file system that holds files of its own or must see each operation in order.
  virtual bool IsHostDisk() const { return false; }
};

// The operating system's files (platform/posix_files.cpp or platform/windows_files.cpp).
FileSystem& HostFileSystem();

}  // namespace kleinweb

// The file services the program uses, behind one small seam.
//
// Everything the program does with files goes through a FileSystem: the host's (POSIX or Windows) for
// real runs; tests and fuzz targets bring their own (testing/: one in memory, wrappers that inject
// faults). The conversion code does not know which one it has; it asks ActiveFileSystem().
//
// Paths are host paths ("/" separated; on Windows also with a drive, "C:/kartex"), in UTF-8. Error
// results are errno values, 0 for success, on Windows too.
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
  // Reads up to n bytes at offset. Returns the bytes read (0 at the end of the file), or -1 with err set.
  virtual std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) = 0;
  // Writes n bytes at offset. Returns the bytes written (fewer when the device is full), or -1 with err set.
  virtual std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) = 0;
  // ReadAt of bytes the system holds in memory already: it fails with err EAGAIN, or reads fewer bytes,
  // where it would have to wait for the device. A file that cannot tell reads as ReadAt does.
  virtual std::int64_t ReadAtHand(std::int64_t offset, void* buffer, std::size_t n, int& err) {
    return ReadAt(offset, buffer, n, err);
  }
  // Tells the system that n bytes at offset are to be read soon, so that it fetches them from the device
  // meanwhile. A hint: it fails never, and a file that cannot use it ignores it.
  virtual void WillRead(std::int64_t offset, std::size_t n) {
    (void)offset;
    (void)n;
  }
  // Returns the size, or -1 with err set.
  virtual std::int64_t Size(int& err) = 0;
  virtual int Truncate(std::int64_t size) = 0;
  virtual int Sync() = 0;
  virtual int Close() = 0;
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
  // IoErrorNotRegularFile for a device, pipe or socket).
  virtual std::unique_ptr<RawFile> Open(const std::string& path, OpenMode mode, int& err) = 0;
  // Creates a file for reading and writing. Not exclusive: an existing file is emptied.
  // Exclusive: fails with EEXIST when any entry of that name exists, and never follows a link.
  virtual std::unique_ptr<RawFile> Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                          int& err) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory (ENOTEMPTY otherwise). File systems without it answer ENOSYS.
  virtual int RemoveDirectory(const std::string& path);
  // Replaces `to` atomically when it exists.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int SetPermissions(const std::string& path, std::uint32_t permissions) = 0;
  // Does not follow a final link: a link shows as FileKind::Other.
  virtual FileInfo Stat(const std::string& path) = 0;
  // Names of the entries of a directory, without "." and "..".
  virtual int ListDirectory(const std::string& path, std::vector<std::string>& names) = 0;
  // Takes an exclusive lock on `path`, waiting for other holders: a directory, or a file (created when
  // missing, readable and writable by its owner alone, and left in place). Locks are advisory; they only
  // order the processes that take them.
  virtual std::unique_ptr<FileLock> LockExclusive(const std::string& path, int& err) = 0;
  // LockExclusive without waiting: fails with EWOULDBLOCK while another holder has the lock.
  virtual std::unique_ptr<FileLock> TryLockExclusive(const std::string& path, int& err);
  // Creates the file `path` exclusively (EEXIST when any entry of that name exists, a link never
  // followed), readable and writable by its owner alone, and holds an exclusive lock on it while the
  // returned object lives, also against a process that takes it with TryLockFile meanwhile: should the
  // name no longer lead to the file once it is locked, the call fails with ENOENT.
  virtual std::unique_ptr<FileLock> CreateLocked(const std::string& path, int& err);
  // Takes an exclusive lock on the existing regular file `path` without waiting, for as long as the
  // returned object lives: fails with EWOULDBLOCK while a process holds a lock on it, with ENOENT when
  // the name is missing or leads elsewhere once locked. A process that ends, however it ends, holds
  // no lock any more.
  virtual std::unique_ptr<FileLock> TryLockFile(const std::string& path, int& err);
  // Whether the process may write into the directory.
  virtual bool CanWriteDirectory(const std::string& path) = 0;
};

// The file system in use: the host's unless a test installed another.
FileSystem& ActiveFileSystem();
// The operating system's files (platform/posix_files.cpp or platform/windows_files.cpp).
FileSystem& HostFileSystem();

// Installs a file system for the lifetime of the object (tests, fuzz targets).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace kleinweb

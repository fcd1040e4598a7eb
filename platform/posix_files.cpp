// The file services on a POSIX system.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/io_status.h"

namespace kleinweb {

namespace {

class PosixFile : public RawFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  void Adopt(int fd) { fd_ = fd; }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
    std::size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < n) {
      ssize_t got = ::pread(fd_, bytes + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (got < 0) {
        if (errno == EINTR) continue;
        err = errno;
        return done > 0 ? static_cast<std::int64_t>(done) : -1;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t ReadAtHand(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
#ifdef RWF_NOWAIT
    if (!noWaitRefused_) {
      struct iovec piece = {buffer, n};
      for (;;) {
        const ssize_t got = ::preadv2(fd_, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
          err = errno;
          return -1;
        }
        noWaitRefused_ = true;  // a system or file system without it: plain reads from here on
        break;
      }
    }
#endif
    return ReadAt(offset, buffer, n, err);
  }

  void WillRead(std::int64_t offset, std::size_t n) override {
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) override {
    std::size_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < n) {
      ssize_t put = ::pwrite(fd_, bytes + done, n - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (put < 0) {
        if (errno == EINTR) continue;
        err = errno;
        return done > 0 ? static_cast<std::int64_t>(done) : -1;
      }
      if (put == 0) {
        err = ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(put);
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t Size(int& err) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      err = errno;
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  int Truncate(std::int64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno; }
  int Sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

  int Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return EBADF;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  bool noWaitRefused_ = false;
};

class PosixLock : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  void Adopt(int fd) { fd_ = fd; }
  ~PosixLock() override {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

// Locks `fd` (waiting or not) and keeps the lock only while `path` still names the locked file: a
// process that removes a file it locked does so before it lets the lock go, so the check after the lock
// tells whether the file was taken away meanwhile. Closes `fd` on failure.
std::unique_ptr<FileLock> LockIfStillNamed(std::unique_ptr<PosixLock> lock, int fd, const std::string& path,
                                           bool wait, int& err) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    err = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    ::close(fd);
    return nullptr;
  }
  struct stat opened, named;
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    err = ENOENT;
    return nullptr;
  }
  lock->Adopt(fd);
  return lock;
}

// A directory is locked through a read-only descriptor of its own, which leaves nothing behind in it. A
// lock file is created readable and writable by its owner alone: a lock that anyone who may read a
// file can take would let anyone stall every run. A lock file of ours found with wider permissions is
// narrowed; one that is no regular file is refused.
std::unique_ptr<FileLock> TakeLock(const std::string& path, bool wait, int& err) {
  struct stat st;
  bool directory = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  int fd = directory ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  if (!directory) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      err = IoErrorNotRegularFile;
      return nullptr;
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  }
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd);
}

class PosixFileSystemImpl : public FileSystem {
 public:
  std::unique_ptr<RawFile> Open(const std::string& path, OpenMode mode, int& err) override {
    // Without waiting: a FIFO opened for reading would wait for a writer. Only regular files are kept,
    // so that a device (a link to /dev/zero, say) is never read as if it were a file.
    int flags = (mode == OpenMode::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
#ifdef O_NOATIME
    // A file only read need not have its access time kept up to date at every read: the run reads its
    // tables and memo file record by record, and the check costs a good part of each small read. The
    // system allows it only to the file's owner; when it refuses, the file is opened as usual, and that
    // open's result counts.
    if (mode == OpenMode::Read) fd = ::open(path.c_str(), flags | O_NOATIME);
#endif
    if (fd < 0) fd = ::open(path.c_str(), flags);
    if (fd < 0) {
      err = errno;
      return nullptr;
    }
    struct stat st;
    int kindError = 0;
    if (::fstat(fd, &st) != 0) kindError = errno;
    else if (S_ISDIR(st.st_mode)) kindError = EISDIR;
    else if (!S_ISREG(st.st_mode)) kindError = IoErrorNotRegularFile;
    if (kindError != 0) {
      ::close(fd);
      err = kindError;
      return nullptr;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<RawFile> Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                  int& err) override {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? (O_EXCL | O_NOFOLLOW) : O_TRUNC);
    // The file object is made before the file: memory running out then leaves no file behind.
    auto file = std::make_unique<PosixFile>(-1);
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) {
      err = errno;
      return nullptr;
    }
    file->Adopt(fd);
    return file;
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  int MakeDirectory(const std::string& path) override { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }
  int RemoveDirectory(const std::string& path) override { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return ::chmod(path.c_str(), static_cast<mode_t>(permissions)) == 0 ? 0 : errno;
  }

  FileInfo Stat(const std::string& path) override {
    FileInfo info;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return info;
    if (S_ISREG(st.st_mode)) info.kind = FileKind::Regular;
    else if (S_ISDIR(st.st_mode)) info.kind = FileKind::Directory;
    else info.kind = FileKind::Other;
    info.permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    info.size = static_cast<std::int64_t>(st.st_size);
    return info;
  }

  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return errno;
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return 0;
  }

  std::unique_ptr<FileLock> LockExclusive(const std::string& path, int& err) override {
    return TakeLock(path, true, err);
  }
  std::unique_ptr<FileLock> TryLockExclusive(const std::string& path, int& err) override {
    return TakeLock(path, false, err);
  }

  std::unique_ptr<FileLock> CreateLocked(const std::string& path, int& err) override {
    // The lock object is made before the file: memory running out then leaves no file behind.
    auto lock = std::make_unique<PosixLock>(-1);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = errno;
      return nullptr;
    }
    // Only a process clearing away what it took for a dead run's file can hold it now, and only briefly.
    return LockIfStillNamed(std::move(lock), fd, path, true, err);
  }

  std::unique_ptr<FileLock> TryLockFile(const std::string& path, int& err) override {
    auto lock = std::make_unique<PosixLock>(-1);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      err = errno == ELOOP ? ENOENT : errno;
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      err = ENOENT;
      return nullptr;
    }
    return LockIfStillNamed(std::move(lock), fd, path, false, err);
  }

  bool CanWriteDirectory(const std::string& path) override {
    return ::access(path.empty() ? "." : path.c_str(), W_OK | X_OK) == 0;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static PosixFileSystemImpl instance;
  return instance;
}

}  // namespace kleinweb

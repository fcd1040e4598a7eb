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
#include "platform/status.h"

namespace kleinweb {

namespace {

// The Status of a call that returns 0 or -1 with errno set.
Status Result(int returned) { return returned == 0 ? Status() : Status::System(errno); }

class PosixFile : public RawFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  void Adopt(int fd) { fd_ = fd; }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < n) {
      ssize_t piece =
          ::pread(fd_, bytes + got, n - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
      if (piece < 0) {
        if (errno == EINTR) continue;
        return Status::System(errno);
      }
      if (piece == 0) break;
      got += static_cast<std::size_t>(piece);
    }
    return Status();
  }

  Status ReadAtHand(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
#ifdef RWF_NOWAIT
    if (!noWaitRefused_) {
      struct iovec piece = {buffer, n};
      for (;;) {
        const ssize_t read = ::preadv2(fd_, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (read >= 0) {
          got = static_cast<std::size_t>(read);
          return Status();
        }
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
          got = 0;
          return Status::System(errno);
        }
        noWaitRefused_ = true;  // a system or file system without it: plain reads from here on
        break;
      }
    }
#endif
    return ReadAt(offset, buffer, n, got);
  }

  void WillRead(std::int64_t offset, std::size_t n) override {
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(n), POSIX_FADV_WILLNEED);
  }

  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    put = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (put < n) {
      ssize_t piece =
          ::pwrite(fd_, bytes + put, n - put, static_cast<off_t>(offset + static_cast<std::int64_t>(put)));
      if (piece < 0) {
        if (errno == EINTR) continue;
        return Status::System(errno);
      }
      if (piece == 0) return Status::System(ENOSPC);
      put += static_cast<std::size_t>(piece);
    }
    return Status();
  }

  Status Size(std::int64_t& size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      size = -1;
      return Status::System(errno);
    }
    size = static_cast<std::int64_t>(st.st_size);
    return Status();
  }

  Status Truncate(std::int64_t size) override { return Result(::ftruncate(fd_, static_cast<off_t>(size))); }
  Status Sync() override { return Result(::fsync(fd_)); }

  Status Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return Status::System(EBADF);
    return Result(::close(fd));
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
Status LockIfStillNamed(std::unique_ptr<PosixLock> lock, int fd, const std::string& path, bool wait,
                        std::unique_ptr<FileLock>& held) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    const int code = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    ::close(fd);
    return Status::System(code);
  }
  struct stat opened, named;
  if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    ::close(fd);
    return Status::System(ENOENT);
  }
  lock->Adopt(fd);
  held = std::move(lock);
  return Status();
}

// A directory is locked through a read-only descriptor of its own, which leaves nothing behind in it. A
// lock file is created readable and writable by its owner alone: a lock that anyone who may read a
// file can take would let anyone stall every run. A lock file found with wider permissions is narrowed
// when it is the user's own regular file under this one name, and refused otherwise; one that is no
// regular file is refused.
Status TakeLock(const std::string& path, bool wait, std::unique_ptr<FileLock>& lock) {
  struct stat st;
  bool directory = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  int fd = directory ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return Status::System(errno);
  if (!directory) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::NotRegularFile();
    }
    if ((st.st_mode & 077) != 0) {
      // Only a file that is the user's own under this one name is narrowed: the mode of a file with a
      // second name (a hard link planted here) or of another user's file belongs to someone else.
      if (st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Status::Refused(
            "Sie ist nicht allein die eigene Datei (ein harter Verweis oder eine fremde Datei), und ihre Rechte "
            "bleiben, wie sie sind");
      }
      ::fchmod(fd, 0600);
    }
  }
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    return Status::System(code);
  }
  lock = std::make_unique<PosixLock>(fd);
  return Status();
}

class PosixFileSystemImpl : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override {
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
    if (fd < 0) return Status::System(errno);
    struct stat st;
    Status kind;
    if (::fstat(fd, &st) != 0) kind = Status::System(errno);
    else if (S_ISDIR(st.st_mode)) kind = Status::System(EISDIR);
    else if (!S_ISREG(st.st_mode)) kind = Status::NotRegularFile();
    if (!kind.IsOk()) {
      ::close(fd);
      return kind;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    file = std::make_unique<PosixFile>(fd);
    return Status();
  }

  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? (O_EXCL | O_NOFOLLOW) : O_TRUNC);
    // The file object is made before the file: memory running out then leaves no file behind.
    auto made = std::make_unique<PosixFile>(-1);
    int fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) return Status::System(errno);
    made->Adopt(fd);
    file = std::move(made);
    return Status();
  }

  Status Remove(const std::string& path) override { return Result(::unlink(path.c_str())); }
  Status MakeDirectory(const std::string& path) override { return Result(::mkdir(path.c_str(), 0777)); }
  Status RemoveDirectory(const std::string& path) override { return Result(::rmdir(path.c_str())); }
  Status Rename(const std::string& from, const std::string& to) override {
    return Result(::rename(from.c_str(), to.c_str()));
  }
  Status SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return Result(::chmod(path.c_str(), static_cast<mode_t>(permissions)));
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

  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return Status::System(errno);
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return Status();
  }

  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return TakeLock(path, true, lock);
  }
  Status TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return TakeLock(path, false, lock);
  }

  Status CreateLocked(const std::string& path, std::unique_ptr<FileLock>& held) override {
    // The lock object is made before the file: memory running out then leaves no file behind.
    auto lock = std::make_unique<PosixLock>(-1);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Status::System(errno);
    // Only a process clearing away what it took for a dead run's file can hold it now, and only briefly.
    return LockIfStillNamed(std::move(lock), fd, path, true, held);
  }

  Status TryLockFile(const std::string& path, std::unique_ptr<FileLock>& held) override {
    auto lock = std::make_unique<PosixLock>(-1);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Status::System(errno == ELOOP ? ENOENT : errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::System(ENOENT);
    }
    return LockIfStillNamed(std::move(lock), fd, path, false, held);
  }

  bool IsHostDisk() const override { return true; }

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

// The file services on Windows, through the wide-character API.
//
// Files are opened in binary mode (the Win32 handles know no other) and shared for reading, writing and
// deleting, so that, as on POSIX systems, a file may be renamed or removed while another handle of it is
// open. Reads and writes name their offset in an OVERLAPPED structure on a synchronous handle: positioned
// reads and writes that never depend on a file pointer.
//
// Permissions: Windows keeps one attribute that matters here, read-only. A file without the owner's
// write bit (0200) is made read-only; a read-only file reports 0444, any other 0666, a directory 0777.
//
// Locks: a file is locked with LockFileEx over its whole range, which also keeps other processes from
// reading or writing it meanwhile (lock files hold nothing to read). The system lets a lock go when its
// process ends, however it ends. A directory holds no byte-range locks on Windows; it is locked through
// a named mutex of the session whose name is the directory's full path in lower case, which orders the
// runs on this machine the same way. A mutex whose holder died is taken over (WAIT_ABANDONED), as a lock
// dies with its process on POSIX systems. File modes do not exist: a lock file is protected by the
// directory's access rights alone.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/windows_wide.h"

namespace kleinweb {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile call moves at most this much; larger requests are done in pieces.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

int LastErrno() { return ErrnoFromWin32(::GetLastError()); }

// The Status of a call that reports success as true and its failure through GetLastError.
Status Result(BOOL succeeded) { return succeeded ? Status() : Status::System(LastErrno()); }

bool IsDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The attributes without read-only; FILE_ATTRIBUTE_NORMAL when nothing is left, as SetFileAttributesW
// wants it.
DWORD WithoutReadOnly(DWORD attributes) {
  const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return rest == 0 ? FILE_ATTRIBUTE_NORMAL : rest;
}

// "" is the current directory.
std::wstring WidePath(const std::string& path) { return WideFromUtf8(path.empty() ? std::string(".") : path); }

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return overlapped;
}

class WindowsFile : public RawFile {
 public:
  WindowsFile() = default;
  void Adopt(HANDLE handle) { handle_ = handle; }
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    got = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (got < n) {
      const DWORD want = static_cast<DWORD>(std::min(n - got, LargestTransfer));
      OVERLAPPED at = At(offset + static_cast<std::int64_t>(got));
      DWORD piece = 0;
      if (!::ReadFile(handle_, bytes + got, want, &piece, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return Status::System(ErrnoFromWin32(error));
      }
      if (piece == 0) break;
      got += piece;
    }
    return Status();
  }

  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    put = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (put < n) {
      const DWORD want = static_cast<DWORD>(std::min(n - put, LargestTransfer));
      OVERLAPPED at = At(offset + static_cast<std::int64_t>(put));
      DWORD piece = 0;
      if (!::WriteFile(handle_, bytes + put, want, &piece, &at)) return Status::System(LastErrno());
      if (piece == 0) return Status::System(ENOSPC);
      put += piece;
    }
    return Status();
  }

  Status Size(std::int64_t& size) override {
    LARGE_INTEGER known{};
    if (!::GetFileSizeEx(handle_, &known)) {
      size = -1;
      return Status::System(LastErrno());
    }
    size = static_cast<std::int64_t>(known.QuadPart);
    return Status();
  }

  Status Truncate(std::int64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return Result(::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end));
  }

  Status Sync() override { return Result(::FlushFileBuffers(handle_)); }

  Status Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return Status::System(EBADF);
    return Result(::CloseHandle(handle));
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class FileRangeLock : public FileLock {
 public:
  explicit FileRangeLock(HANDLE handle) : handle_(handle) {}
  void Adopt(HANDLE handle) { handle_ = handle; }
  ~FileRangeLock() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    OVERLAPPED whole{};
    ::UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

class MutexLock : public FileLock {
 public:
  explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
  ~MutexLock() override {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// The session-wide name of a directory's lock: its full path, lower case, with "/" for "\" (a mutex
// name holds no "\" after its namespace).
std::wstring DirectoryLockName(const std::wstring& directory) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = ::GetFullPathNameW(directory.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = ::GetFullPathNameW(directory.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  full.resize(length == 0 ? 0 : length);
  if (full.empty()) full = directory;
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  ::CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  for (wchar_t& c : full) {
    if (c == L'\\') c = L'/';
  }
  return L"Local\\kleinweb-lock:" + full;
}

// Locks the whole range of `handle`, waiting for other holders or not: EWOULDBLOCK while one holds it.
int LockWholeFile(HANDLE handle, bool wait) {
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : ErrnoFromWin32(error);
}

// Whether `path` still names the file of `handle`: the same volume and file index. A process that
// removes a file it locked does so before it lets the lock go, so the check after a lock tells whether
// the file was taken away meanwhile.
bool StillNamed(HANDLE handle, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION locked{}, named{};
  if (!::GetFileInformationByHandle(handle, &locked)) return false;
  HANDLE other = ::CreateFileW(path.c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = ::GetFileInformationByHandle(other, &named) &&
                    locked.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    locked.nFileIndexHigh == named.nFileIndexHigh && locked.nFileIndexLow == named.nFileIndexLow;
  ::CloseHandle(other);
  return same;
}

// A regular file: on a disk, no directory, no link.
bool IsRegularHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The lock of a directory: the session's mutex of its name; `wait` false gives EWOULDBLOCK while held.
Status LockDirectory(const std::wstring& directory, bool wait, std::unique_ptr<FileLock>& lock) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, DirectoryLockName(directory).c_str());
  if (mutex == nullptr) return Status::System(LastErrno());
  const DWORD waited = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const int code = waited == WAIT_TIMEOUT ? EWOULDBLOCK : LastErrno();
    ::CloseHandle(mutex);
    return Status::System(code);
  }
  lock = std::make_unique<MutexLock>(mutex);
  return Status();
}

// A lock file is created when missing and left in place; a link or anything but a regular file under
// its name is refused.
Status TakeLock(const std::string& path, bool wait, std::unique_ptr<FileLock>& lock) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      IsDirectoryAttribute(attributes)) {
    return LockDirectory(wide, wait, lock);
  }
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Status::System(LastErrno());
  if (!IsRegularHandle(handle)) {
    ::CloseHandle(handle);
    return Status::NotRegularFile();
  }
  if (int code = LockWholeFile(handle, wait)) {
    ::CloseHandle(handle);
    return Status::System(code);
  }
  lock = std::make_unique<FileRangeLock>(handle);
  return Status();
}

class WindowsFileSystem : public FileSystem {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override {
    const std::wstring wide = WidePath(path);
    const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    auto opened = std::make_unique<WindowsFile>();
    HANDLE handle = ::CreateFileW(wide.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Status::System(IsDirectoryAttribute(::GetFileAttributesW(wide.c_str())) ? EISDIR : LastErrno());
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {  // a device such as NUL or CON, or a pipe
      ::CloseHandle(handle);
      return Status::NotRegularFile();
    }
    opened->Adopt(handle);
    file = std::move(opened);
    return Status();
  }

  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // The file object is made before the file: memory running out then leaves no file behind.
    auto created = std::make_unique<WindowsFile>();
    // CREATE_NEW fails on any existing entry of the name, a link included, and follows none.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                  exclusive ? CREATE_NEW : CREATE_ALWAYS, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      const DWORD existing = ::GetFileAttributesW(wide.c_str());
      if (exclusive && existing != INVALID_FILE_ATTRIBUTES) return Status::System(EEXIST);
      if (IsDirectoryAttribute(existing)) return Status::System(EISDIR);
      return Status::System(ErrnoFromWin32(error));
    }
    created->Adopt(handle);
    file = std::move(created);
    return Status();
  }

  Status Remove(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    if (::DeleteFileW(wide.c_str())) return Status();
    const DWORD error = ::GetLastError();
    // A read-only file is removed as on POSIX systems, where only the directory's rights count.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 && !IsDirectoryAttribute(attributes)) {
      if (::SetFileAttributesW(wide.c_str(), WithoutReadOnly(attributes)) &&
          ::DeleteFileW(wide.c_str())) {
        return Status();
      }
      ::SetFileAttributesW(wide.c_str(), attributes);
    }
    return Status::System(IsDirectoryAttribute(attributes) ? EISDIR : ErrnoFromWin32(error));
  }

  Status MakeDirectory(const std::string& path) override {
    return Result(::CreateDirectoryW(WidePath(path).c_str(), nullptr));
  }
  Status RemoveDirectory(const std::string& path) override {
    return Result(::RemoveDirectoryW(WidePath(path).c_str()));
  }

  // A read-only target is replaced as on POSIX systems, where only the directory's rights count: its
  // attribute is taken off for the move and put back should the move fail.
  Status Rename(const std::string& from, const std::string& to) override {
    const std::wstring source = WidePath(from), target = WidePath(to);
    constexpr DWORD Flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(source.c_str(), target.c_str(), Flags)) return Status();
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 || IsDirectoryAttribute(attributes)) {
      return Status::System(ErrnoFromWin32(error));
    }
    if (!::SetFileAttributesW(target.c_str(), WithoutReadOnly(attributes))) return Status::System(EACCES);
    if (::MoveFileExW(source.c_str(), target.c_str(), Flags)) return Status();
    const DWORD moveError = ::GetLastError();
    ::SetFileAttributesW(target.c_str(), attributes);
    return Status::System(ErrnoFromWin32(moveError));
  }

  Status SetPermissions(const std::string& path, std::uint32_t permissions) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::System(LastErrno());
    if (IsDirectoryAttribute(attributes)) return Status();
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly == ((permissions & 0200) == 0)) return Status();
    const DWORD wanted = readOnly ? WithoutReadOnly(attributes) : attributes | FILE_ATTRIBUTE_READONLY;
    return Result(::SetFileAttributesW(wide.c_str(), wanted));
  }

  FileInfo Stat(const std::string& path) override {
    FileInfo info;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return info;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      info.kind = FileKind::Other;  // a symbolic link or junction, not followed
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      info.kind = FileKind::Directory;
      info.permissions = 0777;
      return info;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
      info.kind = FileKind::Other;
    } else {
      info.kind = FileKind::Regular;
    }
    info.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info.size = static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
    return info;
  }

  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern = WidePath(path);
    if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'/';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? Status()
                                           : Status::System(ErrnoFromWin32(error));  // an empty drive root
    }
    do {
      if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
      names.push_back(Utf8FromWide(entry.cFileName));
    } while (::FindNextFileW(find, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
      names.clear();
      return Status::System(ErrnoFromWin32(error));
    }
    return Status();
  }

  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return TakeLock(path, true, lock);
  }
  Status TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return TakeLock(path, false, lock);
  }

  Status CreateLocked(const std::string& path, std::unique_ptr<FileLock>& held) override {
    const std::wstring wide = WidePath(path);
    // The lock object is made before the file: memory running out then leaves no file behind.
    auto lock = std::make_unique<FileRangeLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return Status::System(
          ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ? EEXIST : ErrnoFromWin32(error));
    }
    lock->Adopt(handle);  // closes the handle should a step below fail
    // Only a process clearing away what it took for a dead run's file can hold it now, and only briefly.
    if (int code = LockWholeFile(handle, true)) return Status::System(code);
    if (!StillNamed(handle, wide)) return Status::System(ENOENT);
    held = std::move(lock);
    return Status();
  }

  Status TryLockFile(const std::string& path, std::unique_ptr<FileLock>& held) override {
    const std::wstring wide = WidePath(path);
    auto lock = std::make_unique<FileRangeLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const int code = LastErrno();
      return Status::System(
          code == EACCES && IsDirectoryAttribute(::GetFileAttributesW(wide.c_str())) ? ENOENT : code);
    }
    if (!IsRegularHandle(handle)) {
      ::CloseHandle(handle);
      return Status::System(ENOENT);
    }
    if (int code = LockWholeFile(handle, false)) {
      ::CloseHandle(handle);
      return Status::System(code);
    }
    lock->Adopt(handle);
    if (!StillNamed(handle, wide)) return Status::System(ENOENT);
    held = std::move(lock);
    return Status();
  }

  // Windows answers "may I write here" reliably only by trying: a file created exclusively in the
  // directory and deleted when its handle closes, even should the process die first.
  bool IsHostDisk() const override { return true; }

  bool CanWriteDirectory(const std::string& path) override {
    std::wstring probe = WidePath(path);
    if (probe.back() != L'/' && probe.back() != L'\\') probe += L'/';
    probe += L"kleinweb-" + std::to_wstring(::GetCurrentProcessId()) + L".probe";
    HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
    ::CloseHandle(handle);
    return true;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static WindowsFileSystem instance;
  return instance;
}

}  // namespace kleinweb

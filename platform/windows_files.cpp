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
#include "platform/io_status.h"
#include "platform/windows_wide.h"

namespace kleinweb {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile call moves at most this much; larger requests are done in pieces.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

int LastErrno() { return ErrnoFromWin32(::GetLastError()); }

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

  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
    std::size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < n) {
      const DWORD want = static_cast<DWORD>(std::min(n - done, LargestTransfer));
      OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
      DWORD got = 0;
      if (!::ReadFile(handle_, bytes + done, want, &got, &at)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        err = ErrnoFromWin32(error);
        return done > 0 ? static_cast<std::int64_t>(done) : -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) override {
    std::size_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < n) {
      const DWORD want = static_cast<DWORD>(std::min(n - done, LargestTransfer));
      OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
      DWORD put = 0;
      if (!::WriteFile(handle_, bytes + done, want, &put, &at)) {
        err = LastErrno();
        return done > 0 ? static_cast<std::int64_t>(done) : -1;
      }
      if (put == 0) {
        err = ENOSPC;
        break;
      }
      done += put;
    }
    return static_cast<std::int64_t>(done);
  }

  std::int64_t Size(int& err) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) {
      err = LastErrno();
      return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
  }

  int Truncate(std::int64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end) ? 0 : LastErrno();
  }

  int Sync() override { return ::FlushFileBuffers(handle_) ? 0 : LastErrno(); }

  int Close() override {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    return ::CloseHandle(handle) ? 0 : LastErrno();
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
std::unique_ptr<FileLock> LockDirectory(const std::wstring& directory, bool wait, int& err) {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, DirectoryLockName(directory).c_str());
  if (mutex == nullptr) {
    err = LastErrno();
    return nullptr;
  }
  const DWORD waited = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    err = waited == WAIT_TIMEOUT ? EWOULDBLOCK : LastErrno();
    ::CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexLock>(mutex);
}

// A lock file is created when missing and left in place; a link or anything but a regular file under
// its name is refused.
std::unique_ptr<FileLock> TakeLock(const std::string& path, bool wait, int& err) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      IsDirectoryAttribute(attributes)) {
    return LockDirectory(wide, wait, err);
  }
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    err = LastErrno();
    return nullptr;
  }
  if (!IsRegularHandle(handle)) {
    ::CloseHandle(handle);
    err = IoErrorNotRegularFile;
    return nullptr;
  }
  if (int code = LockWholeFile(handle, wait)) {
    ::CloseHandle(handle);
    err = code;
    return nullptr;
  }
  return std::make_unique<FileRangeLock>(handle);
}

class WindowsFileSystem : public FileSystem {
 public:
  std::unique_ptr<RawFile> Open(const std::string& path, OpenMode mode, int& err) override {
    const std::wstring wide = WidePath(path);
    const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    auto file = std::make_unique<WindowsFile>();
    HANDLE handle = ::CreateFileW(wide.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      err = IsDirectoryAttribute(::GetFileAttributesW(wide.c_str())) ? EISDIR : LastErrno();
      return nullptr;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {  // a device such as NUL or CON, or a pipe
      ::CloseHandle(handle);
      err = IoErrorNotRegularFile;
      return nullptr;
    }
    file->Adopt(handle);
    return file;
  }

  std::unique_ptr<RawFile> Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                  int& err) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // The file object is made before the file: memory running out then leaves no file behind.
    auto file = std::make_unique<WindowsFile>();
    // CREATE_NEW fails on any existing entry of the name, a link included, and follows none.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                  exclusive ? CREATE_NEW : CREATE_ALWAYS, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      const DWORD existing = ::GetFileAttributesW(wide.c_str());
      if (exclusive && existing != INVALID_FILE_ATTRIBUTES) err = EEXIST;
      else if (IsDirectoryAttribute(existing)) err = EISDIR;
      else err = ErrnoFromWin32(error);
      return nullptr;
    }
    file->Adopt(handle);
    return file;
  }

  int Remove(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    if (::DeleteFileW(wide.c_str())) return 0;
    const DWORD error = ::GetLastError();
    // A read-only file is removed as on POSIX systems, where only the directory's rights count.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 && !IsDirectoryAttribute(attributes)) {
      if (::SetFileAttributesW(wide.c_str(), WithoutReadOnly(attributes)) &&
          ::DeleteFileW(wide.c_str())) {
        return 0;
      }
      ::SetFileAttributesW(wide.c_str(), attributes);
    }
    return IsDirectoryAttribute(attributes) ? EISDIR : ErrnoFromWin32(error);
  }

  int MakeDirectory(const std::string& path) override {
    return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0 : LastErrno();
  }
  int RemoveDirectory(const std::string& path) override {
    return ::RemoveDirectoryW(WidePath(path).c_str()) ? 0 : LastErrno();
  }

  // A read-only target is replaced as on POSIX systems, where only the directory's rights count: its
  // attribute is taken off for the move and put back should the move fail.
  int Rename(const std::string& from, const std::string& to) override {
    const std::wstring source = WidePath(from), target = WidePath(to);
    constexpr DWORD Flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(source.c_str(), target.c_str(), Flags)) return 0;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 || IsDirectoryAttribute(attributes)) {
      return ErrnoFromWin32(error);
    }
    if (!::SetFileAttributesW(target.c_str(), WithoutReadOnly(attributes))) return EACCES;
    if (::MoveFileExW(source.c_str(), target.c_str(), Flags)) return 0;
    const DWORD moveError = ::GetLastError();
    ::SetFileAttributesW(target.c_str(), attributes);
    return ErrnoFromWin32(moveError);
  }

  int SetPermissions(const std::string& path, std::uint32_t permissions) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
    if (IsDirectoryAttribute(attributes)) return 0;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly == ((permissions & 0200) == 0)) return 0;
    const DWORD wanted = readOnly ? WithoutReadOnly(attributes) : attributes | FILE_ATTRIBUTE_READONLY;
    return ::SetFileAttributesW(wide.c_str(), wanted) ? 0 : LastErrno();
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

  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern = WidePath(path);
    if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'/';
    pattern += L'*';
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoFromWin32(error);  // an empty drive root
    }
    do {
      if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) continue;
      names.push_back(Utf8FromWide(entry.cFileName));
    } while (::FindNextFileW(find, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES) {
      names.clear();
      return ErrnoFromWin32(error);
    }
    return 0;
  }

  std::unique_ptr<FileLock> LockExclusive(const std::string& path, int& err) override {
    return TakeLock(path, true, err);
  }
  std::unique_ptr<FileLock> TryLockExclusive(const std::string& path, int& err) override {
    return TakeLock(path, false, err);
  }

  std::unique_ptr<FileLock> CreateLocked(const std::string& path, int& err) override {
    const std::wstring wide = WidePath(path);
    // The lock object is made before the file: memory running out then leaves no file behind.
    auto lock = std::make_unique<FileRangeLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      err = ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES ? EEXIST : ErrnoFromWin32(error);
      return nullptr;
    }
    lock->Adopt(handle);  // closes the handle should a step below fail
    // Only a process clearing away what it took for a dead run's file can hold it now, and only briefly.
    if (int code = LockWholeFile(handle, true)) {
      err = code;
      return nullptr;
    }
    if (!StillNamed(handle, wide)) {
      err = ENOENT;
      return nullptr;
    }
    return lock;
  }

  std::unique_ptr<FileLock> TryLockFile(const std::string& path, int& err) override {
    const std::wstring wide = WidePath(path);
    auto lock = std::make_unique<FileRangeLock>(INVALID_HANDLE_VALUE);
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const int code = LastErrno();
      err = code == EACCES && IsDirectoryAttribute(::GetFileAttributesW(wide.c_str())) ? ENOENT : code;
      return nullptr;
    }
    if (!IsRegularHandle(handle)) {
      ::CloseHandle(handle);
      err = ENOENT;
      return nullptr;
    }
    if (int code = LockWholeFile(handle, false)) {
      ::CloseHandle(handle);
      err = code;
      return nullptr;
    }
    lock->Adopt(handle);
    if (!StillNamed(handle, wide)) {
      err = ENOENT;
      return nullptr;
    }
    return lock;
  }

  // Windows answers "may I write here" reliably only by trying: a file created exclusively in the
  // directory and deleted when its handle closes, even should the process die first.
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

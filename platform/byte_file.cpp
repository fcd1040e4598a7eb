#include "platform/byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/io_status.h"

namespace kleinweb {

namespace {
// A file's write buffer starts at FirstWriteBufferBytes; a file that fills it writes a lot (an ad page,
// the contents page), and its buffer grows to WriteBufferCapacity, so that its bytes go out in fewer,
// larger writes. Files written in small pieces at scattered places (an index) keep the small buffer.
// A write of FirstWriteBufferBytes or more is large enough to go to the file as it is.
constexpr std::size_t FirstWriteBufferBytes = 64 * 1024;
constexpr std::size_t WriteBufferCapacity = 256 * 1024;
static_assert(WriteBufferCapacity >= FirstWriteBufferBytes);
}

ByteFile::~ByteFile() {
  if (file_) {
    bool record = recordFailures_;
    recordFailures_ = false;
    Close();
    recordFailures_ = record;
  }
}

void ByteFile::Fail(int code, const char* action) {
  if (recordFailures_) RecordIoFailure(code, path_, action);
  else SetPendingIoError(static_cast<IoError>(code));
}

bool ByteFile::Open(const std::string& path, OpenMode mode) {
  if (file_) Close();
  path_ = path;
  position_ = 0;
  bufferFill_ = 0;
  ForgetWindow();
  source_ = nullptr;
  lastReadEnd_ = -1;
  int err = 0;
  file_ = ActiveFileSystem().Open(path, mode, err);
  openError_ = file_ ? 0 : (err ? err : ENOENT);
  if (!file_) Fail(openError_, "Öffnen");
  return file_ != nullptr;
}

bool ByteFile::Create(const std::string& path, bool exclusive, std::uint32_t permissions) {
  if (file_) Close();
  path_ = path;
  position_ = 0;
  bufferFill_ = 0;
  ForgetWindow();
  source_ = nullptr;
  lastReadEnd_ = -1;
  int err = 0;
  file_ = ActiveFileSystem().Create(path, exclusive, permissions, err);
  openError_ = file_ ? 0 : (err ? err : EIO);
  if (!file_) Fail(openError_, "Anlegen");
  return file_ != nullptr;
}

bool ByteFile::Flush() {
  if (!file_ || bufferFill_ == 0) return file_ != nullptr;
  int err = 0;
  std::int64_t put = file_->WriteAt(bufferStart_, writeBuffer_.data(), bufferFill_, err);
  bool complete = put == static_cast<std::int64_t>(bufferFill_);
  bufferFill_ = 0;
  if (!complete) {
    Fail(err ? err : IoErrorShortWrite, "Schreiben");
    return false;
  }
  return true;
}

std::size_t ByteFile::Write(const void* buffer, std::size_t n) {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return 0;
  }
  if (n == 0) return 0;
  ForgetWindow();
  source_ = nullptr;
  if (bufferFill_ > 0 && position_ != bufferStart_ + static_cast<std::int64_t>(bufferFill_)) Flush();
  if (n >= FirstWriteBufferBytes) {
    Flush();
    int err = 0;
    std::int64_t put = file_->WriteAt(position_, buffer, n, err);
    if (put < 0) put = 0;
    if (static_cast<std::size_t>(put) < n) Fail(err ? err : IoErrorShortWrite, "Schreiben");
    position_ += put;
    return static_cast<std::size_t>(put);
  }
  if (writeBuffer_.empty()) writeBuffer_.resize(FirstWriteBufferBytes);
  if (bufferFill_ + n > writeBuffer_.size()) {
    Flush();
    if (writeBuffer_.size() < WriteBufferCapacity) writeBuffer_.resize(WriteBufferCapacity);
  }
  if (bufferFill_ == 0) bufferStart_ = position_;
  std::memcpy(writeBuffer_.data() + bufferFill_, buffer, n);
  bufferFill_ += n;
  position_ += static_cast<std::int64_t>(n);
  return n;
}

void ByteFile::SetReadAhead(std::size_t bytes) {
  readAhead_ = bytes;
  ForgetWindow();
  if (bytes == 0) std::vector<unsigned char>().swap(window_);
}

// Serves the whole read from the window when the window holds it.
bool ByteFile::ReadFromWindow(void* buffer, std::size_t n) {
  if (windowFill_ == 0 || position_ < windowStart_) return false;
  const auto offset = static_cast<std::size_t>(position_ - windowStart_);
  if (offset > windowFill_ || windowFill_ - offset < n) return false;
  std::memcpy(buffer, window_.data() + offset, n);
  position_ += static_cast<std::int64_t>(n);
  return true;
}

std::size_t ByteFile::Read(void* buffer, std::size_t n) {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return 0;
  }
  Flush();
  if (n == 0) return 0;
  if (source_ != nullptr && source_->Take(position_, buffer, n)) {
    position_ += static_cast<std::int64_t>(n);
    lastReadEnd_ = position_;
    return n;
  }
  return ReadPlain(buffer, n);
}

// A read from the read-ahead window or the file.
std::size_t ByteFile::ReadPlain(void* buffer, std::size_t n) {
  if (readAhead_ > n) {
    if (ReadFromWindow(buffer, n)) {
      lastReadEnd_ = position_;
      return n;
    }
    if (position_ == lastReadEnd_) {
      // A sequential read: the window is fetched from here in place of the plain read. It holds the
      // bytes up to the end of the file or up to where the system failed, so a read it cannot serve in
      // full ends as the plain read would: short at the end, failed where the file fails.
      if (window_.size() < readAhead_) window_.resize(readAhead_);
      int err = 0;
      std::int64_t got = file_->ReadAt(position_, window_.data(), readAhead_, err);
      if (got < 0) {
        ForgetWindow();
        Fail(err ? err : EIO, "Lesen");
        return 0;
      }
      windowStart_ = position_;
      windowFill_ = static_cast<std::size_t>(got);
      const std::size_t served = std::min(n, windowFill_);
      std::memcpy(buffer, window_.data(), served);
      position_ += static_cast<std::int64_t>(served);
      lastReadEnd_ = position_;
      if (served < n) {
        if (err) Fail(err, "Lesen");
        else SetPendingIoError(IoErrorShortRead);
      }
      return served;
    }
  }
  std::size_t got = ReadFromFile(buffer, n);
  lastReadEnd_ = position_;
  return got;
}

std::size_t ByteFile::ReadFromFile(void* buffer, std::size_t n) {
  int err = 0;
  std::int64_t got = file_->ReadAt(position_, buffer, n, err);
  if (got < 0) {
    Fail(err ? err : EIO, "Lesen");
    return 0;
  }
  position_ += got;
  if (static_cast<std::size_t>(got) < n) {
    if (err) Fail(err, "Lesen");
    else SetPendingIoError(IoErrorShortRead);
  }
  return static_cast<std::size_t>(got);
}

bool ByteFile::Seek(std::int64_t position) {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return false;
  }
  if (position < 0) {
    SetPendingIoError(EINVAL);
    return false;
  }
  position_ = position;
  return true;
}

std::int64_t ByteFile::Size() {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return -1;
  }
  Flush();
  int err = 0;
  std::int64_t size = file_->Size(err);
  if (size < 0) Fail(err ? err : EIO, "Lesen");
  return size;
}

bool ByteFile::Sync() {
  if (!Flush()) return false;
  int err = file_->Sync();
  if (err) Fail(err, "Schreiben");
  return err == 0;
}

bool ByteFile::Truncate(std::int64_t size) {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return false;
  }
  Flush();
  ForgetWindow();
  source_ = nullptr;
  int err = file_->Truncate(size);
  if (err) Fail(err, "Schreiben");
  return err == 0;
}

bool ByteFile::Close() {
  if (!file_) {
    SetPendingIoError(IoErrorNotOpen);
    return false;
  }
  bool ok = Flush();
  source_ = nullptr;
  int err = file_->Close();
  file_.reset();
  if (err) {
    Fail(err, "Schließen");
    ok = false;
  }
  return ok;
}

}  // namespace kleinweb

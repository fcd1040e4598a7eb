#include "platform/byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/writes_behind.h"

namespace kleinweb {

namespace {
// A file's write buffer starts at FirstWriteBufferBytes; a file that fills it writes a lot (an ad page,
// the contents page), and its buffer grows to WriteBufferCapacity, so that its bytes go out in fewer,
// larger writes: an ad page of the default limit (300 KB and the ad that passes it) in one. Files
// written in small pieces at scattered places (an index) keep the small buffer.
// A write of FirstWriteBufferBytes or more is large enough to go to the file as it is.
constexpr std::size_t FirstWriteBufferBytes = 64 * 1024;
constexpr std::size_t WriteBufferCapacity = 512 * 1024;
static_assert(WriteBufferCapacity >= FirstWriteBufferBytes);
}

ByteFile::~ByteFile() {
  if (file_) {
    failures_ = nullptr;
    Close();
  }
}

Status ByteFile::Fail(Status status, const char* action) {
  status = std::move(status).At(path_, action);
  if (failures_ != nullptr && !status.IsEndOfFile()) failures_->Note(status);
  return status;
}

Status ByteFile::NotOpen(const char* action) const { return Status::NotOpen().At(path_, action); }

Status ByteFile::Open(FileSystem& fs, const std::string& path, OpenMode mode) {
  if (file_) Close();
  path_ = path;
  position_ = 0;
  bufferFill_ = 0;
  ForgetWindow();
  source_ = nullptr;
  lastReadEnd_ = -1;
  behind_ = nullptr;
  Status opened = fs.Open(path, mode, file_);
  if (!file_) return Fail(opened.IsOk() ? Status::System(ENOENT) : std::move(opened), "\u00D6ffnen");
  return Status();
}

Status ByteFile::Create(FileSystem& fs, const std::string& path, bool exclusive, std::uint32_t permissions) {
  if (file_) Close();
  path_ = path;
  position_ = 0;
  bufferFill_ = 0;
  ForgetWindow();
  source_ = nullptr;
  lastReadEnd_ = -1;
  behind_ = nullptr;
  Status created = fs.Create(path, exclusive, permissions, file_);
  if (!file_) return Fail(created.IsOk() ? Status::System(EIO) : std::move(created), "Anlegen");
  return Status();
}

Status ByteFile::FlushHeld() {
  if (!file_) return Status::NotOpen().At(path_, "Schreiben");
  if (bufferFill_ == 0) return Status();
  if (behind_ != nullptr) {
    behind_->Write(lane_, *file_, bufferStart_, writeBuffer_, bufferFill_, path_, failures_);
    bufferFill_ = 0;
    return Status();
  }
  std::size_t put = 0;
  Status written = file_->WriteAt(bufferStart_, writeBuffer_.data(), bufferFill_, put);
  bool complete = written.IsOk() && put == bufferFill_;
  bufferFill_ = 0;
  if (!complete) return Fail(written.IsOk() ? Status::ShortWrite() : std::move(written), "Schreiben");
  return Status();
}

Status ByteFile::Write(const void* buffer, std::size_t n, std::size_t& put) {
  put = 0;
  if (!file_) return NotOpen("Schreiben");
  if (n == 0) return Status();
  ForgetWindow();
  source_ = nullptr;
  if (bufferFill_ > 0 && position_ != bufferStart_ + static_cast<std::int64_t>(bufferFill_)) Flush();
  if (behind_ != nullptr && n > WriteBufferCapacity) {
    // Bytes written behind pass through the buffer, the writer's piece of work, a full one at a time.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (put < n) {
      std::size_t took = 0;
      Write(bytes + put, std::min(n - put, WriteBufferCapacity), took);
      put += took;
    }
    return Status();
  }
  if (n >= FirstWriteBufferBytes && behind_ == nullptr) {
    Flush();
    Status written = file_->WriteAt(position_, buffer, n, put);
    position_ += static_cast<std::int64_t>(put);
    if (!written.IsOk()) return Fail(std::move(written), "Schreiben");
    if (put < n) return Fail(Status::ShortWrite(), "Schreiben");
    return Status();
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
  put = n;
  return Status();
}

void ByteFile::WriteBehind(WritesBehind* writer) {
  behind_ = nullptr;
  if (file_ == nullptr || writer == nullptr || !writer->Running()) return;
  behind_ = writer;
  lane_ = writer->NextLane();
}

void ByteFile::CatchUp() {
  if (behind_ == nullptr) return;
  FlushHeld();
  behind_->Finish();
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

Status ByteFile::Read(void* buffer, std::size_t n, std::size_t& got) {
  got = 0;
  if (!file_) return NotOpen("Lesen");
  if (bufferFill_ > 0) FlushHeld();
  CatchUp();
  if (n == 0) return Status();
  if (source_ != nullptr && source_->Take(position_, buffer, n)) {
    position_ += static_cast<std::int64_t>(n);
    lastReadEnd_ = position_;
    got = n;
    return Status();
  }
  return ReadPlain(buffer, n, got);
}

// A read from the read-ahead window or the file.
Status ByteFile::ReadPlain(void* buffer, std::size_t n, std::size_t& got) {
  if (readAhead_ > n) {
    if (ReadFromWindow(buffer, n)) {
      lastReadEnd_ = position_;
      got = n;
      return Status();
    }
    if (position_ == lastReadEnd_) {
      // A sequential read: the window is fetched from here in place of the plain read. It holds the
      // bytes up to the end of the file or up to where the system failed, so a read it cannot serve in
      // full ends as the plain read would: short at the end, failed where the file fails.
      if (window_.size() < readAhead_) window_.resize(readAhead_);
      std::size_t fetched = 0;
      Status read = file_->ReadAt(position_, window_.data(), readAhead_, fetched);
      if (!read.IsOk() && fetched == 0) {
        ForgetWindow();
        return Fail(std::move(read), "Lesen");
      }
      windowStart_ = position_;
      windowFill_ = fetched;
      got = std::min(n, windowFill_);
      std::memcpy(buffer, window_.data(), got);
      position_ += static_cast<std::int64_t>(got);
      lastReadEnd_ = position_;
      if (got < n) return Fail(read.IsOk() ? Status::EndOfFile() : std::move(read), "Lesen");
      return Status();
    }
  }
  Status read = ReadFromFile(buffer, n, got);
  lastReadEnd_ = position_;
  return read;
}

Status ByteFile::ReadFromFile(void* buffer, std::size_t n, std::size_t& got) {
  Status read = file_->ReadAt(position_, buffer, n, got);
  position_ += static_cast<std::int64_t>(got);
  if (!read.IsOk()) return Fail(std::move(read), "Lesen");
  if (got < n) return Fail(Status::EndOfFile(), "Lesen");
  return Status();
}

// A seek of a file that is not open, or to a negative position, which no file has.
Status ByteFile::SeekFailure() const {
  if (!file_) return NotOpen("Lesen");
  return Status::System(EINVAL).At(path_, "Lesen");
}

Status ByteFile::Size(std::int64_t& size) {
  size = -1;
  if (!file_) return NotOpen("Lesen");
  Flush();
  CatchUp();
  Status known = file_->Size(size);
  if (!known.IsOk() || size < 0) {
    size = -1;
    return Fail(known.IsOk() ? Status::System(EIO) : std::move(known), "Lesen");
  }
  return Status();
}

Status ByteFile::Sync() {
  if (Status flushed = Flush(); !flushed.IsOk()) return flushed;
  CatchUp();
  Status synced = file_->Sync();
  if (!synced.IsOk()) return Fail(std::move(synced), "Schreiben");
  return Status();
}

Status ByteFile::Truncate(std::int64_t size) {
  if (!file_) return NotOpen("Schreiben");
  Flush();
  CatchUp();
  ForgetWindow();
  source_ = nullptr;
  Status truncated = file_->Truncate(size);
  if (!truncated.IsOk()) return Fail(std::move(truncated), "Schreiben");
  return Status();
}

Status ByteFile::Close() {
  if (!file_) return NotOpen("Schlie\u00DFen");
  if (behind_ != nullptr) {
    // The held bytes go with the close: one piece of work for the writer.
    behind_->Close(lane_, std::move(file_), bufferStart_, writeBuffer_, bufferFill_, path_, failures_);
    bufferFill_ = 0;
    behind_ = nullptr;
    source_ = nullptr;
    return Status();
  }
  Status result = Flush();
  source_ = nullptr;
  Status closed = file_->Close();
  file_.reset();
  if (!closed.IsOk()) return Fail(std::move(closed), "Schlie\u00DFen");
  return result;
}

Status ReadWholeFile(FileSystem& fs, const std::string& path, std::string& bytes) {
  ByteFile file;
  if (Status opened = file.Open(fs, path, OpenMode::Read); !opened.IsOk()) return opened;
  Status failure;
  auto keep = [&failure](Status step) {
    if (!step.IsOk()) failure = std::move(step);
  };
  std::int64_t size = -1;
  keep(file.Size(size));
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  std::size_t got = 0;
  if (!bytes.empty()) keep(file.Read(bytes.data(), bytes.size(), got));
  keep(file.Close());
  if (size < 0 || got != bytes.size()) {
    if (failure.IsOk()) failure = Status::EndOfFile();
    return std::move(failure).At(path, "Lesen");
  }
  return Status();
}

}  // namespace kleinweb

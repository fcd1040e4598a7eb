// A byte file with a current position, as the program's file operations see it.
//
// Reads and writes happen at the current position, which advances. Writes are collected in a buffer
// and reach the file in call order, at the latest when the file is read, flushed or closed, so that a
// page of many small texts costs a few system calls.
//
// Failures never stop anything: each leaves its code as the pending I/O error (platform/io_status.h).
// A read that meets the end of the file leaves IoErrorShortRead pending and is not a failure of the
// run; an open, create, write, close or a read the system refused is also remembered as the run's
// failure, unless the file was told not to (SetRecordFailures(false)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

// Reads a file can be served from instead of reading (platform/reads_ahead.h).
class ReadSource {
 public:
  virtual ~ReadSource() = default;
  // True, with the n bytes at offset in `buffer`, when the source holds exactly that read; false: the
  // file reads itself.
  virtual bool Take(std::int64_t offset, void* buffer, std::size_t n) = 0;
};

class ByteFile {
 public:
  ByteFile() = default;
  ~ByteFile();  // closes without reporting
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  // Opens an existing file at position 0. Returns false on failure (and leaves the error pending).
  bool Open(const std::string& path, OpenMode mode);
  // Creates the file, emptying an existing one; exclusive: never replaces or follows an existing entry.
  bool Create(const std::string& path, bool exclusive = false, std::uint32_t permissions = 0666);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }
  // The code of the last failed open or create, 0 after a successful one.
  int OpenError() const { return openError_; }

  std::size_t Read(void* buffer, std::size_t n);
  std::size_t Write(const void* buffer, std::size_t n);
  std::size_t Write(const std::string& text) { return Write(text.data(), text.size()); }
  bool Seek(std::int64_t position);
  std::int64_t Position() const { return position_; }
  std::int64_t Size();  // -1 when not known
  bool Flush();
  bool Sync();
  bool Truncate(std::int64_t size);
  bool Close();

  void SetRecordFailures(bool record) { recordFailures_ = record; }
  // Read-ahead for a file read front to back in small pieces (a table's records one after the other):
  // a read that starts where the last one ended fetches up to `bytes` at once, and the reads that follow
  // are served from that window. Reads elsewhere go to the file as they are; a write, a truncation or
  // reopening forgets the window. 0 (the default) turns it off. Results and pending errors are those of
  // the plain reads; only a file changed by someone else while it is read can show its old bytes.
  void SetReadAhead(std::size_t bytes);
  // Reads of this file ask `source` first; nullptr ends that. Opening, creating, writing, truncating or
  // closing the file ends it too.
  void ServeReadsFrom(ReadSource* source) { source_ = source; }

 private:
  void Fail(int code, const char* action);
  std::size_t ReadPlain(void* buffer, std::size_t n);
  std::size_t ReadFromFile(void* buffer, std::size_t n);
  bool ReadFromWindow(void* buffer, std::size_t n);
  void ForgetWindow() { windowFill_ = 0; }

  std::unique_ptr<RawFile> file_;
  std::string path_;
  std::int64_t position_ = 0;
  std::vector<unsigned char> writeBuffer_;
  std::int64_t bufferStart_ = 0;
  std::size_t bufferFill_ = 0;
  int openError_ = 0;
  bool recordFailures_ = true;
  std::size_t readAhead_ = 0;
  std::vector<unsigned char> window_;  // file bytes from windowStart_ on, windowFill_ of them valid
  std::int64_t windowStart_ = 0;
  std::size_t windowFill_ = 0;
  ReadSource* source_ = nullptr;
  std::int64_t lastReadEnd_ = -1;  // where the last read ended: a read from there is sequential
};

}  // namespace kleinweb

// A byte file with a current position, as the program's file operations see it.
//
// Reads and writes happen at the current position, which advances. Writes are collected in a buffer
// and reach the file in call order, at the latest when the file is read, flushed or closed, so that a
// page of many small texts costs a few system calls. A file writing behind (WriteBehind) hands each
// buffer and at last its close to the writer's threads instead (platform/writes_behind.h), and the
// failures of those writes and of that close are noted when the writer finishes them.
//
// Every operation returns its Status (platform/status.h), naming the file and the action. Failures
// never stop anything. A read that meets the end of the file returns EndOfFile and is no failure of
// the run; an open, create, write, close or a read the system refused is also noted in the failure
// record the file reports to (ReportFailuresTo), when it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

class WritesBehind;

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

  // Opens an existing file of `fs` at position 0.
  Status Open(FileSystem& fs, const std::string& path, OpenMode mode);
  // Creates the file in `fs`, emptying an existing one; exclusive: never replaces or follows an existing
  // entry.
  Status Create(FileSystem& fs, const std::string& path, bool exclusive = false,
                std::uint32_t permissions = 0666);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }

  // Reads up to n bytes; `got` tells how many (fewer with EndOfFile or a failure).
  Status Read(void* buffer, std::size_t n, std::size_t& got);
  // Writes n bytes; `put` tells how many the file took (all of them unless it failed). The Status is
  // that of these bytes: a failure of held bytes the write passes on first is noted where the file
  // reports, not returned.
  Status Write(const void* buffer, std::size_t n, std::size_t& put);
  Status Write(const void* buffer, std::size_t n) {
    std::size_t put = 0;
    return Write(buffer, n, put);
  }
  Status Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Inline with Flush: the walk seeks and reads a few times for every ad.
  Status Seek(std::int64_t position) {
    if (file_ == nullptr || position < 0) return SeekFailure();
    position_ = position;
    return Status();
  }
  std::int64_t Position() const { return position_; }
  Status Size(std::int64_t& size);  // -1 when not known
  Status Flush() {
    if (file_ != nullptr && bufferFill_ == 0) return Status();
    return FlushHeld();
  }
  Status Sync();
  Status Truncate(std::int64_t size);
  Status Close();

  // Where failures that matter to the run are noted; nullptr (the default): nowhere.
  void ReportFailuresTo(FailureRecord* record) { failures_ = record; }
  FailureRecord* FailuresReportedTo() const { return failures_; }
  // Read-ahead for a file read front to back in small pieces (a table's records one after the other):
  // a read that starts where the last one ended fetches up to `bytes` at once, and the reads that follow
  // are served from that window. Reads elsewhere go to the file as they are; a write, a truncation or
  // reopening forgets the window. 0 (the default) turns it off. Results and noted failures are those of the
  // plain reads; only a file changed by someone else while it is read can show its old bytes.
  void SetReadAhead(std::size_t bytes);
  // Reads of this file ask `source` first; nullptr ends that. Opening, creating, writing, truncating or
  // closing the file ends it too.
  void ServeReadsFrom(ReadSource* source) { source_ = source; }
  // The open file's writes and its close go to `writer` (when it runs) from here on, until the file is
  // closed; a write then returns ok and a close its flush's ok, and their failures are noted in the
  // file's failure record once the writer finishes them (WritesBehind::Finish). The writer outlives
  // the file. Reading, sizing, truncating or syncing the file first waits for the writer to finish.
  void WriteBehind(WritesBehind* writer);

 private:
  Status Fail(Status status, const char* action);
  Status NotOpen(const char* action) const;
  Status SeekFailure() const;
  // Flush where bytes are held or the file is not open.
  Status FlushHeld();
  // Hands held bytes over and waits until the writer has written every byte handed over.
  void CatchUp();
  Status ReadPlain(void* buffer, std::size_t n, std::size_t& got);
  Status ReadFromFile(void* buffer, std::size_t n, std::size_t& got);
  bool ReadFromWindow(void* buffer, std::size_t n);
  void ForgetWindow() { windowFill_ = 0; }

  std::unique_ptr<RawFile> file_;
  std::string path_;
  std::int64_t position_ = 0;
  std::vector<unsigned char> writeBuffer_;
  std::int64_t bufferStart_ = 0;
  std::size_t bufferFill_ = 0;
  FailureRecord* failures_ = nullptr;
  std::size_t readAhead_ = 0;
  std::vector<unsigned char> window_;  // file bytes from windowStart_ on, windowFill_ of them valid
  std::int64_t windowStart_ = 0;
  std::size_t windowFill_ = 0;
  ReadSource* source_ = nullptr;
  std::int64_t lastReadEnd_ = -1;  // where the last read ended: a read from there is sequential
  WritesBehind* behind_ = nullptr;
  int lane_ = 0;  // the writer's lane this file keeps to
};

// The whole of the file `path` of `fs` into `bytes`, reported nowhere. A file that cannot be opened gives
// the open's failure; one that cannot be read whole gives the reason of the last step that failed (its
// size, its read, its close), or EndOfFile when it ran short, named as the read of `path`.
Status ReadWholeFile(FileSystem& fs, const std::string& path, std::string& bytes);

}  // namespace kleinweb

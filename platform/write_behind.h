// Writes done behind the writer: a second thread moves the bytes of files being written to the
// system while the writing thread goes on.
//
// A file wrapped by a WriteBehind takes each write by copying its bytes into one of the writer's
// blocks, or, when the writer hands over a whole buffer of a block's size (WriteAtTaking), by
// exchanging that buffer for a free block, and returns at once; the thread writes the blocks in the
// order they were given, so every file gets its bytes in call order. When every block is in use a
// write waits for one. A write the system
// refuses or cuts short makes the file failed: that code is the result of the file's next write, and
// of FinishWrites, which waits until the file's writes are done. A read first waits for the writes of
// the bytes it reads; every other operation of a wrapped file (size, truncation, sync, close) for all
// of its writes, so that each sees the bytes written.
// The file's bytes are those of the plain writes; only when a failure shows differs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

class WriteBehind {
 public:
  WriteBehind() = default;
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Starts the thread, its signals blocked so that they reach the writing thread, with `blocks`
  // blocks of `blockBytes` each. False, with nothing running, when that fails.
  bool Start(std::size_t blockBytes, std::size_t blocks);
  // Waits for every write and stops the thread. Files still wrapped then write at once.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // The file, writing through this writer while it runs.
  std::unique_ptr<RawFile> Wrap(std::unique_ptr<RawFile> file);

  // Writes the thread did, for tests and benchmarks.
  std::uint64_t WritesDone() const { return writesDone_; }

 private:
  friend class WriteBehindFile;
  struct FileState;
  using Block = std::vector<unsigned char>;  // always blockBytes_ long
  struct Job {
    std::shared_ptr<FileState> file;
    std::int64_t offset = 0;
    std::size_t length = 0;
    Block bytes;
  };

  // Called by the writing thread.
  Block TakeFreeBlock();
  void QueueBlock(const std::shared_ptr<FileState>& file, std::int64_t offset, Block block, std::size_t n);
  void Queue(const std::shared_ptr<FileState>& file, std::int64_t offset, const unsigned char* bytes,
             std::size_t n);
  // Queues the first n bytes of `bytes` by exchanging it for a free block; false (nothing done) when
  // it is not of a block's size.
  bool QueueTaking(const std::shared_ptr<FileState>& file, std::int64_t offset, std::vector<unsigned char>& bytes,
                   std::size_t n);
  void WaitForFile(FileState& file);
  void WaitForPlace(FileState& file, std::int64_t offset, std::size_t n);
  void Work();

  std::size_t blockBytes_ = 0;
  std::vector<Block> freeBlocks_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopping_{false};
  std::uint64_t writesDone_ = 0;
  std::mutex mutex_;
  std::condition_variable workWaiting_;  // the thread waits for jobs
  std::condition_variable jobDone_;      // the writing thread waits for a block or a file's writes
  std::thread thread_;
};

}  // namespace kleinweb

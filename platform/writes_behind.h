// Writes of byte files done behind the program's back by threads of their own, while the program goes
// on building the next bytes (the pages of a run: a page is written while the next one is converted).
//
// A byte file handed a WritesBehind (ByteFile::WriteBehind) hands it each buffer of bytes it would have
// written itself, with the place it goes, and at its close the file itself; the writer writes them
// there and closes the file in the order the file handed them over. Each file keeps to one lane, and
// each lane is one thread working through its queue front to back, so the bytes of one file reach it in
// the order they were written, overlapping writes included. Where a write or a close fails, the failure
// is kept with the file's path and action and the failure record the file reports to, numbered in the
// order of the handing over (a close handed over with the file's last bytes after their write), and
// Finish notes the kept failures in those records in that order: the records then hold what the files
// writing for themselves would have noted, as far as these files go. Failures that Finish has not
// noted when the writer stops are dropped. Memory running out in a lane's work (std::bad_alloc) is
// kept, the first only, and the lanes go on; Finish throws it once everything handed over is done.
//
// Ownership, the one rule of this class's concurrency: everything handed over belongs to the writer
// from the handing over until the writer is done with it: a buffer's bytes until they are written, then
// the buffer is free again; a file (RawFile) from its first write handed over until Finish returns, or
// for good from its close handed over. Meanwhile the handing thread touches none of it: a byte file
// whose writes were handed over calls Finish before it reads, sizes, truncates or syncs its file. The
// queues, the free buffers and the kept failures change only under the mutex. At most Buffers buffers
// are handed over at a time: a hand-over that finds none free waits until a lane has written one, and
// a lane with an empty queue waits for work, both on a condition variable: nothing spins. Every call
// is made by one thread, the one handing over; the lanes run only the writer's own work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

class WritesBehind {
 public:
  // Buffers handed over at once, at most: their bytes are the memory the writes behind hold.
  static constexpr std::size_t Buffers = 4;
  static constexpr int MostLanes = 4;

  WritesBehind() = default;
  ~WritesBehind();  // Stop
  WritesBehind(const WritesBehind&) = delete;
  WritesBehind& operator=(const WritesBehind&) = delete;

  // Starts `lanes` threads (1 to MostLanes), their signals blocked so that they reach the handing
  // thread (a write past a file size limit fails with EFBIG). False, with nothing running, when a
  // thread cannot be made.
  bool Start(int lanes);
  // Lets the lanes write and close everything handed over, then ends the threads; failures that Finish
  // has not noted are dropped. Harmless when not running.
  void Stop();
  bool Running() const { return !lanes_.empty(); }

  // The lane of the next file to write behind: the lanes in turn.
  int NextLane();
  // Hands over the first n bytes of `bytes`, bound for `offset` of `file` (a file of lane `lane`), and
  // gives `bytes` a free buffer in their place, of at least the size `bytes` had (waiting while none
  // is free). A failure is kept as the write of `path`, for `failures` (nullptr: for none).
  void Write(int lane, RawFile& file, std::int64_t offset, std::vector<unsigned char>& bytes, std::size_t n,
             const std::string& path, FailureRecord* failures);
  // Hands over the close of `file`, after its writes and the write of the first n bytes of `bytes` to
  // `offset` (as Write does, with nothing written when n is 0); a failure is kept as its close.
  void Close(int lane, std::unique_ptr<RawFile> file, std::int64_t offset, std::vector<unsigned char>& bytes,
             std::size_t n, const std::string& path, FailureRecord* failures);
  // Waits until every write and close handed over is done, then notes the failures kept in their
  // records, in the order they were handed over; throws a std::bad_alloc a lane kept.
  void Finish();

 private:
  // A write of `size` bytes (none: no buffer taken), then the close of `closing` when it holds the file.
  struct Job {
    std::uint64_t number = 0;  // the order of handing over
    RawFile* file = nullptr;
    std::unique_ptr<RawFile> closing;
    std::int64_t offset = 0;
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    std::string path;
    FailureRecord* failures = nullptr;
  };
  struct KeptFailure {
    std::uint64_t number = 0;
    FailureRecord* failures = nullptr;
    Status status;
  };
  struct Lane {
    std::deque<Job> queue;  // under mutex_
    bool busy = false;      // a job taken from the queue is being done, under mutex_
    std::condition_variable workWaiting;
    std::thread thread;
  };

  // Takes the first n bytes of `bytes` into the job, and gives `bytes` a free buffer in their place.
  void TakeBytes(Job& job, std::int64_t offset, std::vector<unsigned char>& bytes, std::size_t n);
  void Hand(int lane, Job job);
  void Work(Lane& lane);

  std::vector<std::unique_ptr<Lane>> lanes_;
  int nextLane_ = 0;
  std::uint64_t handed_ = 0;  // the handing thread's own

  // Shared, under mutex_.
  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> free_;  // written buffers, free to hand out again
  std::size_t out_ = 0;                           // buffers handed over and not yet written
  std::vector<KeptFailure> kept_;
  std::exception_ptr outOfMemory_;  // the first std::bad_alloc of a lane's work
  bool stopping_ = false;
  std::condition_variable bufferFree_;  // the handing thread waits for a buffer
  std::condition_variable laneIdle_;    // Finish waits for the lanes to run dry
};

}  // namespace kleinweb

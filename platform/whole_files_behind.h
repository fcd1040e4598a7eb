// Whole small files created and written behind the caller's back by threads of their own (lanes), or
// by the calling thread itself as each is handed over (no lanes): a build that makes thousands of files
// goes on working out the next ones while the system creates the last. The writes behind
// (writes_behind.h) take the writes and closes of files the caller has created; these take the
// creation too, which is most of what a small file costs, and which two threads do faster than one
// even in one directory.
//
// Each file is created exclusively (never replacing or following an existing entry), written in one
// piece and closed. The lanes take the files in the order they were handed over, each the next one
// waiting, so that files of two lanes may come into being in either order. Failures: the one kept
// is that of the first file, in the order of handing over, that failed; a file handed over after a
// failure already kept is left out. Every file before the first that fails is therefore written, and
// that one fails whatever the lanes did: the failure reported is the one writing the files one by one
// would meet first (files behind it may be written or not). Memory running out (std::bad_alloc) on a
// lane ends the lanes' work as a failure would and is thrown to the caller by Finish, or by a Write
// after it, as it would have been by the caller's own writes. After Finish the object writes each file
// handed over on the caller's thread, so that a file handed over then is written after all others.
//
// Ownership, the one rule of this class's concurrency: a file handed over (Write) belongs to the lanes
// from then on; the caller never sees it again. The queue, its byte count, the kept failure and the
// end flag change only under the mutex; the kept failure is read by the caller without it only once
// the lanes have ended. The caller waits (on a condition variable) while the queue holds `heldBytes`
// or more, and in Finish for the lanes to end, which they do once the queue is empty; a lane waits (on
// another) while the queue is empty. Nothing spins. Every call is made by one thread at a time, the
// caller's; another thread may take the calls over once that one has been joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

class WholeFilesBehind {
 public:
  // `lanes` threads (0, or none to be had: every file is written in Write). `heldBytes` bounds the
  // bytes of the files waiting (one file larger than it still waits alone).
  WholeFilesBehind(FileSystem& fs, int lanes, std::size_t heldBytes = 4 * 1024 * 1024);
  ~WholeFilesBehind();  // waits for the lanes, throwing nothing
  WholeFilesBehind(const WholeFilesBehind&) = delete;
  WholeFilesBehind& operator=(const WholeFilesBehind&) = delete;

  // Hands over the file `path` with `bytes`. Refused with the failure kept so far (with its path),
  // once there is one; the file is then not written.
  Status Write(std::string path, std::string bytes);
  // Waits until every file handed over is written or left out and ends the lanes; the failure kept,
  // with its path. Throws std::bad_alloc when memory ran out on a lane.
  Status Finish();

 private:
  struct File {
    std::uint64_t number = 0;  // the order of handing over
    std::string path;
    std::string bytes;
  };
  Status WriteNow(const File& file);
  void Work();
  void EndLanes();

  FileSystem& fs_;
  const std::size_t heldBytes_;
  std::vector<std::thread> lanes_;
  std::uint64_t handed_ = 0;  // the caller's own
  std::mutex mutex_;
  std::condition_variable room_;        // the caller's: bytes left the queue, or a failure was kept
  std::condition_variable filesOrEnd_;  // the lanes': a file came, or the end
  std::deque<File> queue_;
  std::size_t queuedBytes_ = 0;
  bool ending_ = false;
  Status failure_;
  std::exception_ptr outOfMemory_;  // a lane's std::bad_alloc, the end of the lanes' work
  std::uint64_t failed_ = 0;        // the number of the file whose failure is kept (with failure_ not ok)
};

}  // namespace kleinweb

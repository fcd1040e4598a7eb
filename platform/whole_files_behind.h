// Whole small files created and written behind the caller's back by a thread of its own, or by the
// calling thread itself as each is handed over (ownThread false): a build that makes thousands of files
// goes on working out the next ones while the system creates the last. The writes behind
// (writes_behind.h) take the writes and closes of files the caller has created; these take the
// creation too, which is most of what a small file costs.
//
// Each file is created exclusively (never replacing or following an existing entry), written in one
// piece and closed, in the order the files were handed over. The first failure is kept with its path;
// the files handed over after it are not written. Results therefore do not depend on how far the
// thread got: the same files, the same bytes, the same failure as writing them one by one.
//
// Ownership, the one rule of this class's concurrency: a file handed over (Write) belongs to the
// thread from then on; the caller never sees it again. The queue, its byte count, the first failure and
// the end flag change only under the mutex; the first failure is read by the caller without it only
// once the thread has ended. The caller waits (on a condition variable) while the queue holds
// `heldBytes` or more, and in Finish for the thread to end, which it does once the queue is empty;
// the thread waits (on another) while the queue is empty. Nothing spins. Every call is made by one
// thread, the caller's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

class WholeFilesBehind {
 public:
  // `ownThread` false, or no thread to be had: every file is written in Write. `heldBytes` bounds the
  // bytes of the files waiting (one file larger than it still waits alone).
  WholeFilesBehind(FileSystem& fs, bool ownThread, std::size_t heldBytes = 4 * 1024 * 1024);
  ~WholeFilesBehind();  // finishes
  WholeFilesBehind(const WholeFilesBehind&) = delete;
  WholeFilesBehind& operator=(const WholeFilesBehind&) = delete;

  // Hands over the file `path` with `bytes`. Refused with the first failure so far (with its path),
  // once there is one; the file is then not written.
  Status Write(std::string path, std::string bytes);
  // Waits until every file handed over is written or left out; the first failure, with its path.
  Status Finish();

 private:
  struct File {
    std::string path;
    std::string bytes;
  };
  Status WriteNow(const File& file);
  void Work();

  FileSystem& fs_;
  const std::size_t heldBytes_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable roomOrDone_;  // the caller's: bytes left the queue, or the thread is idle
  std::condition_variable filesOrEnd_;  // the thread's: a file came, or the end
  std::deque<File> queue_;
  std::size_t queuedBytes_ = 0;
  bool ending_ = false;
  Status failure_;
};

}  // namespace kleinweb

/*
 * Runs file writes and closes on threads of their own and brings their failures back to the
 * calling thread. Write and Close pack a job, for which TakeBytes swaps the caller's buffer for a
 * spare one, and Hand numbers it and queues it on its lane. Work does the file calls with the
 * mutex released, then records failures and returns the buffer under it. Finish waits until the
 * lanes are idle and reports in number order. The list of lanes itself is changed by the calling
 * thread alone.
 */
#include "platform/writes_behind.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "platform/background_thread.h"

namespace kleinweb {

WritesBehind::~WritesBehind() { Stop(); }

bool WritesBehind::Start(int lanes) {
  Stop();
  if (lanes < 1 || lanes > MostLanes) return false;
  stopping_ = false;
  // Free buffers and buffers handed over are Buffers at most: returning one never allocates.
  free_.reserve(Buffers);
  for (int i = 0; i < lanes; ++i) {
    // Each lane lives on the heap, so the reference its running thread holds stays valid when
    // lanes_ grows.
    lanes_.push_back(std::make_unique<Lane>());
    Lane& lane = *lanes_.back();
    if (!StartWithSignalsBlocked(lane.thread, [this, &lane] { Work(lane); })) {
      // The lane without a thread must go first: Stop joins each lane it finds, and joining a
      // thread that never started throws.
      lanes_.pop_back();
      Stop();
      return false;
    }
  }
  nextLane_ = 0;
  return true;
}

void WritesBehind::Stop() {
  if (lanes_.empty()) return;
  {
    // Set under the mutex, so that a lane between testing its condition and falling asleep cannot
    // miss the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;  // the lanes work through their queues first
  }
  for (auto& lane : lanes_) lane->workWaiting.notify_one();
  for (auto& lane : lanes_) lane->thread.join();
  lanes_.clear();
  // Failures Finish has not noted are dropped: their records may be gone with a run torn down.
  kept_.clear();
  outOfMemory_ = nullptr;
  free_.clear();
  out_ = 0;
}

int WritesBehind::NextLane() {
  if (lanes_.empty()) return 0;
  const int lane = nextLane_;
  // With 3 lanes the results run 0, 1, 2, 0.
  nextLane_ = (nextLane_ + 1) % static_cast<int>(lanes_.size());
  return lane;
}

void WritesBehind::Write(int lane, RawFile& file, std::int64_t offset, std::vector<unsigned char>& bytes,
                         std::size_t n, const std::string& path, FailureRecord* failures) {
  assert(Running() && lane >= 0 && lane < static_cast<int>(lanes_.size()) && n > 0);
  Job job;
  job.file = &file;
  job.path = path;
  job.failures = failures;
  TakeBytes(job, offset, bytes, n);
  Hand(lane, std::move(job));
}

void WritesBehind::Close(int lane, std::unique_ptr<RawFile> file, std::int64_t offset,
                         std::vector<unsigned char>& bytes, std::size_t n, const std::string& path,
                         FailureRecord* failures) {
  assert(Running() && lane >= 0 && lane < static_cast<int>(lanes_.size()));
  Job job;
  // The plain pointer is taken before the move empties `file`; Work writes through it and closes
  // through `closing`.
  job.file = file.get();
  job.closing = std::move(file);
  job.path = path;
  job.failures = failures;
  if (n > 0) TakeBytes(job, offset, bytes, n);
  Hand(lane, std::move(job));
}

void WritesBehind::TakeBytes(Job& job, std::int64_t offset, std::vector<unsigned char>& bytes, std::size_t n) {
  assert(n > 0 && n <= bytes.size());
  const std::size_t size = bytes.size();
  std::vector<unsigned char> replacement;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    bufferFree_.wait(lock, [this] { return out_ < Buffers; });
    ++out_;
    if (!free_.empty()) {
      replacement = std::move(free_.back());
      free_.pop_back();
    }
  }
  // The size counts here, not n: a 4096-byte buffer handed over with n = 100 comes back with at
  // least 4096 bytes.
  if (replacement.size() < size) replacement.resize(size);
  job.offset = offset;
  job.size = n;
  job.bytes = std::move(bytes);
  bytes = std::move(replacement);
}

void WritesBehind::Hand(int lane, Job job) {
  job.number = handed_++;
  Lane& target = *lanes_[static_cast<std::size_t>(lane)];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    target.queue.push_back(std::move(job));
  }
  target.workWaiting.notify_one();
}

void WritesBehind::Finish() {
  if (lanes_.empty()) return;
  std::vector<KeptFailure> kept;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    laneIdle_.wait(lock, [this] {
      return std::all_of(lanes_.begin(), lanes_.end(),
                         [](const std::unique_ptr<Lane>& lane) { return lane->queue.empty() && !lane->busy; });
    });
    kept.swap(kept_);
    // The exchange clears the kept exception, so a later Finish does not throw it again.
    if (outOfMemory_) std::rethrow_exception(std::exchange(outOfMemory_, nullptr));
  }
  // Lanes finish in any order, so job 5 may fail before job 4. A write and a close failing in one
  // job share its number, and the stable sort keeps the write first.
  std::stable_sort(kept.begin(), kept.end(),
            [](const KeptFailure& a, const KeptFailure& b) { return a.number < b.number; });
  // Noted on the calling thread after the mutex is released; the lanes never touch the records.
  for (const KeptFailure& failure : kept) {
    if (failure.failures != nullptr) failure.failures->Note(failure.status);
  }
}

void WritesBehind::Work(Lane& lane) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    lane.workWaiting.wait(lock, [this, &lane] { return !lane.queue.empty() || stopping_; });
    if (lane.queue.empty()) return;  // stopping, and nothing left
    Job job = std::move(lane.queue.front());
    lane.queue.pop_front();
    // Marks the job while the queue may already look empty; without it Finish could return during
    // the last write.
    lane.busy = true;
    lock.unlock();

    // A failed write is kept before the close that follows it, under the same number.
    Status writeFailure, closeFailure;
    std::exception_ptr outOfMemory;
    const bool wrote = job.size > 0;
    try {
      if (wrote) {
        std::size_t put = 0;
        Status written = job.file->WriteAt(job.offset, job.bytes.data(), job.size, put);
        // A write that reports success but puts 10 of 100 bytes counts as a failure too.
        if (!written.IsOk() || put != job.size) {
          writeFailure = (written.IsOk() ? Status::ShortWrite() : std::move(written)).At(job.path, "Schreiben");
        }
      }
    } catch (const std::bad_alloc&) {
      outOfMemory = std::current_exception();
    }
    // The close is tried even after a failed write.
    try {
      if (job.closing) {
        Status closed = job.closing->Close();
        if (!closed.IsOk()) closeFailure = std::move(closed).At(job.path, "Schlie\u00DFen");
      }
    } catch (const std::bad_alloc&) {
      if (!outOfMemory) outOfMemory = std::current_exception();
    }
    // The file object is destroyed before the lane shows itself idle, so it is gone when Finish
    // returns.
    job.closing.reset();

    lock.lock();
    lane.busy = false;
    try {
      if (!writeFailure.IsOk()) kept_.push_back({job.number, job.failures, std::move(writeFailure)});
      if (!closeFailure.IsOk()) kept_.push_back({job.number, job.failures, std::move(closeFailure)});
    } catch (const std::bad_alloc&) {
      if (!outOfMemory) outOfMemory = std::current_exception();
    }
    if (outOfMemory && !outOfMemory_) outOfMemory_ = std::move(outOfMemory);
    // A close without bytes took no buffer, so it must not lower the count.
    if (wrote) {
      --out_;
      free_.push_back(std::move(job.bytes));
      bufferFree_.notify_one();
    }
    // Finish tests all lanes again on each wake-up, so the last one to run dry lets it go on.
    if (lane.queue.empty()) laneIdle_.notify_one();
  }
}

}  // namespace kleinweb

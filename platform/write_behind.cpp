#include "platform/write_behind.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/background_thread.h"
#include "platform/io_status.h"

namespace kleinweb {

struct WriteBehind::FileState {
  std::unique_ptr<RawFile> inner;
  // Guarded by the writer's mutex.
  std::size_t pending = 0;  // jobs queued and not yet done
  // Their places, oldest first: the thread does a file's jobs in the order they came.
  std::deque<std::pair<std::int64_t, std::size_t>> places;
  int error = 0;            // the first failed write's code
  // The writing thread's own.
  bool reported = false;    // the failure was the result of a call already
};

// A file whose writes go through a WriteBehind while it runs.
class WriteBehindFile : public RawFile {
 public:
  WriteBehindFile(WriteBehind& owner, std::unique_ptr<RawFile> inner)
      : owner_(owner), state_(std::make_shared<WriteBehind::FileState>()) {
    state_->inner = std::move(inner);
  }
  ~WriteBehindFile() override { owner_.WaitForFile(*state_); }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::size_t n, int& err) override {
    if (int code = Failure(); code != 0) {
      state_->reported = true;
      if (code == IoErrorShortWrite) return 0;  // cut short without a code: as a write that stopped
      err = code;
      return -1;
    }
    if (!owner_.Running()) return state_->inner->WriteAt(offset, buffer, n, err);
    owner_.Queue(state_, offset, static_cast<const unsigned char*>(buffer), n);
    return static_cast<std::int64_t>(n);
  }

  std::int64_t WriteAtTaking(std::int64_t offset, std::vector<unsigned char>& bytes, std::size_t n,
                             int& err) override {
    if (Failure() == 0 && owner_.Running() && owner_.QueueTaking(state_, offset, bytes, n)) {
      return static_cast<std::int64_t>(n);
    }
    return WriteAt(offset, bytes.data(), n, err);
  }

  int FinishWrites() override {
    owner_.WaitForFile(*state_);
    const int code = Failure();
    if (code == 0 || state_->reported) return 0;
    state_->reported = true;
    return code;
  }

  // A read waits only for the writes it would see: the system keeps reads and writes of other
  // places of one file apart.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t n, int& err) override {
    owner_.WaitForPlace(*state_, offset, n);
    return state_->inner->ReadAt(offset, buffer, n, err);
  }
  std::int64_t Size(int& err) override {
    owner_.WaitForFile(*state_);
    return state_->inner->Size(err);
  }
  int Truncate(std::int64_t size) override {
    owner_.WaitForFile(*state_);
    return state_->inner->Truncate(size);
  }
  int Sync() override {
    if (int code = FinishWrites(); code != 0) return code;
    return state_->inner->Sync();
  }
  int Close() override {
    owner_.WaitForFile(*state_);
    return state_->inner->Close();
  }

 private:
  int Failure() {
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    return state_->error;
  }

  WriteBehind& owner_;
  std::shared_ptr<WriteBehind::FileState> state_;
};

WriteBehind::~WriteBehind() { Stop(); }

bool WriteBehind::Start(std::size_t blockBytes, std::size_t blocks) {
  Stop();
  if (blockBytes == 0 || blocks == 0) return false;
  try {
    freeBlocks_.clear();
    for (std::size_t i = 0; i < blocks; ++i) freeBlocks_.emplace_back(blockBytes);
  } catch (const std::bad_alloc&) {
    freeBlocks_.clear();
    return false;
  }
  blockBytes_ = blockBytes;
  stopping_.store(false);

  const bool started = StartWithSignalsBlocked(thread_, [this] { Work(); });
  if (!started) freeBlocks_.clear();
  return started;
}

void WriteBehind::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_.store(true);
    }
    workWaiting_.notify_one();
    thread_.join();  // the thread ends once every job is done
  }
  freeBlocks_.clear();
}

std::unique_ptr<RawFile> WriteBehind::Wrap(std::unique_ptr<RawFile> file) {
  if (!file) return file;
  return std::make_unique<WriteBehindFile>(*this, std::move(file));
}

WriteBehind::Block WriteBehind::TakeFreeBlock() {
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [this] { return !freeBlocks_.empty(); });
  Block block = std::move(freeBlocks_.back());
  freeBlocks_.pop_back();
  return block;
}

void WriteBehind::QueueBlock(const std::shared_ptr<FileState>& file, std::int64_t offset, Block block,
                             std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Out of memory in either push leaves the file's count and places as they were (the run then ends).
    file->places.emplace_back(offset, n);
    try {
      jobs_.push_back(Job{file, offset, n, std::move(block)});
    } catch (...) {
      file->places.pop_back();
      throw;
    }
    ++file->pending;
  }
  workWaiting_.notify_one();
}

void WriteBehind::Queue(const std::shared_ptr<FileState>& file, std::int64_t offset, const unsigned char* bytes,
                        std::size_t n) {
  while (n > 0) {
    const std::size_t piece = std::min(n, blockBytes_);
    Block block = TakeFreeBlock();
    std::memcpy(block.data(), bytes, piece);
    QueueBlock(file, offset, std::move(block), piece);
    bytes += piece;
    offset += static_cast<std::int64_t>(piece);
    n -= piece;
  }
}

bool WriteBehind::QueueTaking(const std::shared_ptr<FileState>& file, std::int64_t offset,
                              std::vector<unsigned char>& bytes, std::size_t n) {
  if (bytes.size() != blockBytes_ || n > blockBytes_) return false;
  Block block = TakeFreeBlock();
  block.swap(bytes);  // the caller goes on with a free block of the same size
  QueueBlock(file, offset, std::move(block), n);
  return true;
}

void WriteBehind::WaitForFile(FileState& file) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [&file] { return file.pending == 0; });
}

void WriteBehind::WaitForPlace(FileState& file, std::int64_t offset, std::size_t n) {
  const auto overlaps = [&file, offset, n] {
    for (const auto& [start, length] : file.places) {
      if (start < offset + static_cast<std::int64_t>(n) && offset < start + static_cast<std::int64_t>(length)) {
        return true;
      }
    }
    return false;
  };
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [&overlaps] { return !overlaps(); });
}

void WriteBehind::Work() {
  pthread_setname_np(pthread_self(), "kleinweb-writes");
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    workWaiting_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;  // stopping, and every job done
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // After a failure the file's later bytes are not written: the failure is what the writer learns.
    const bool write = job.file->error == 0;
    lock.unlock();
    int code = 0;
    if (write) {
      int err = 0;
      const std::int64_t put = job.file->inner->WriteAt(job.offset, job.bytes.data(), job.length, err);
      if (put != static_cast<std::int64_t>(job.length)) code = err != 0 ? err : (put < 0 ? EIO : IoErrorShortWrite);
    }
    lock.lock();
    if (code != 0 && job.file->error == 0) job.file->error = code;
    --job.file->pending;
    job.file->places.pop_front();
    freeBlocks_.push_back(std::move(job.bytes));
    ++writesDone_;
    lock.unlock();
    jobDone_.notify_all();
  }
}

}  // namespace kleinweb

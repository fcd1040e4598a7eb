/*
 * Passes batches of input through a work function and appends their outputs to the caller's string
 * in hand-over order. The batches form a ring: the caller fills and hands over at filling_, the
 * worker thread processes at next_, and the caller collects at oldest_. The mutex guards the state
 * changes, while the work itself runs unlocked.
 */
#include "platform/batch_worker.h"

#include <new>
#include <utility>

#include "platform/background_thread.h"

namespace kleinweb {

// A batch being worked on is completed, but those still waiting are dropped, so Finish must come
// first if their output matters.
BatchWorker::~BatchWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  handedOver_.notify_one();
  thread_.join();
}

void BatchWorker::Start(Work work, bool ownThread) {
  work_ = std::move(work);
  // If no thread starts, thread_ stays unjoinable and HandOver does the work itself.
  if (ownThread) StartWithSignalsBlocked(thread_, [this] { Run(); });
}

void BatchWorker::Run() {
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      handedOver_.wait(lock, [this] { return stopping_ || batches_[next_].state == State::Handed; });
      if (stopping_) return;
      batch = &batches_[next_];
    }
    std::exception_ptr outOfMemory;
    try {
      work_(batch->input, batch->output);
    } catch (const std::bad_alloc&) {
      outOfMemory = std::current_exception();
    }
    // Emptied before the state becomes Done, since the caller may refill the batch once it is
    // taken.
    batch->input.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch->outOfMemory = std::move(outOfMemory);
      batch->state = State::Done;
    }
    done_.notify_one();
    next_ = (next_ + 1) % BatchCount;
  }
}

void BatchWorker::TakeDoneLocked(std::string& done) {
  while (handed_ > 0 && batches_[oldest_].state == State::Done) {
    Batch& batch = batches_[oldest_];
    // Raises the worker's bad_alloc in the caller's thread.
    if (batch.outOfMemory) std::rethrow_exception(std::exchange(batch.outOfMemory, nullptr));
    done += batch.output;
    batch.output.clear();
    batch.state = State::Free;
    oldest_ = (oldest_ + 1) % BatchCount;
    --handed_;
  }
}

void BatchWorker::HandOver(std::string& done) {
  Batch& batch = batches_[filling_];
  if (!thread_.joinable()) {
    work_(batch.input, batch.output);
    batch.input.clear();
    batch.state = State::Done;
    ++handed_;
    filling_ = (filling_ + 1) % BatchCount;
    TakeDoneLocked(done);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  batch.state = State::Handed;
  ++handed_;
  lock.unlock();
  handedOver_.notify_one();
  lock.lock();
  filling_ = (filling_ + 1) % BatchCount;
  TakeDoneLocked(done);
  // Every batch handed over: the next one to fill is the oldest, free once it is done.
  if (handed_ == BatchCount) {
    done_.wait(lock, [this] { return batches_[oldest_].state == State::Done; });
    TakeDoneLocked(done);
  }
}

void BatchWorker::TakeDone(std::string& done) {
  // Readable without the lock because only the caller's side changes handed_.
  if (handed_ == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  TakeDoneLocked(done);
}

void BatchWorker::Finish(std::string& done) {
  // Hands over the last batch too, however little it holds.
  HandOver(done);
  if (handed_ == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  while (handed_ > 0) {
    done_.wait(lock, [this] { return batches_[oldest_].state == State::Done; });
    TakeDoneLocked(done);
  }
}

}  // namespace kleinweb

// Work on batches of bytes done beside the thread that makes them: that thread (the producer) fills a
// batch, hands it over and goes on filling the next one, while a thread of the worker's own turns each
// batch into its output; the producer takes the outputs back in the order it handed the batches over.
// Without a thread of its own (Setup::ownThread false, or no thread could be made), the producer does
// each batch's work itself as it hands the batch over: the outputs are the same bytes.
//
// Ownership, the one rule of this class's concurrency: there are BatchCount batches, each an input and
// an output. A batch belongs to the producer while it is free and while it is being filled (Input()),
// and to the worker's thread from its handing over until the thread marks it done; then to the producer
// again, which takes its output and frees it. A batch's state changes only under the mutex; its bytes
// are touched only by its owner. The thread works on the batches in the order they were handed over.
// Either side that waits for the other (the producer for a free batch or for the last outputs, the
// thread for a batch to work on) blocks on a condition variable: nothing spins. Every call is made by
// the producer; the work function runs on the worker's thread only (or, without one, on the producer's).
// Memory running out in the work (std::bad_alloc) on the worker's thread is kept with its batch and
// thrown to the producer when it takes that batch's output.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kleinweb {

class BatchWorker {
 public:
  // Turns a batch's input into its output: appends to `output` (empty at the call). The input is
  // emptied after the call.
  using Work = std::function<void(const std::string& input, std::string& output)>;

  static constexpr std::size_t BatchCount = 4;

  BatchWorker() = default;
  ~BatchWorker();  // stops and joins the thread; batches not yet done are dropped
  BatchWorker(const BatchWorker&) = delete;
  BatchWorker& operator=(const BatchWorker&) = delete;

  // Sets the work and starts the thread when `ownThread` asks for one; with a thread that cannot be
  // made, the producer does the work itself. Once, before any other call.
  void Start(Work work, bool ownThread);
  bool HasOwnThread() const { return thread_.joinable(); }

  // The batch being filled, the producer's own.
  std::string& Input() { return batches_[filling_].input; }
  // Hands the batch being filled over (an empty one too) and appends to `done` the outputs of the
  // batches done by now, oldest first; waits only while every batch is handed over and not done.
  void HandOver(std::string& done);
  // Appends to `done` the outputs of the batches done by now, oldest first, without waiting.
  void TakeDone(std::string& done);
  // Hands the batch being filled over, waits until every batch is done and appends all their outputs.
  void Finish(std::string& done);

 private:
  enum class State { Free, Handed, Done };
  struct Batch {
    std::string input;
    std::string output;
    std::exception_ptr outOfMemory;  // the work's std::bad_alloc, set with the state Done
    State state = State::Free;       // under mutex_
  };

  void Run();  // the worker's thread
  // Takes the oldest batch's output while it is done; under mutex_ where there is a thread.
  void TakeDoneLocked(std::string& done);

  Work work_;
  std::array<Batch, BatchCount> batches_;
  // The producer's own: the batch it fills and the oldest one handed over and not yet taken.
  std::size_t filling_ = 0;
  std::size_t oldest_ = 0;
  std::size_t handed_ = 0;  // batches handed over and not yet taken back
  std::size_t next_ = 0;    // the thread's own: the batch it works on next
  bool stopping_ = false;   // under mutex_
  std::mutex mutex_;
  std::condition_variable handedOver_;  // the thread waits for a batch to work on
  std::condition_variable done_;        // the producer waits for a batch to be done
  std::thread thread_;
};

}  // namespace kleinweb

// The batch worker: the outputs come back whole and in the order the batches were handed over, with a
// thread of its own and without one, however far the thread got when the producer asks.
#include "platform/batch_worker.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace kleinweb {
namespace {

// Each batch's output is its input reversed, behind a line "<bytes>:".
void Reverse(const std::string& input, std::string& output) {
  output += std::to_string(input.size()) + ":";
  output.append(input.rbegin(), input.rend());
}

std::string Expected(int batches) {
  std::string expected;
  for (int b = 0; b < batches; ++b) {
    std::string input = "batch " + std::to_string(b) + std::string(static_cast<std::size_t>(b % 7) * 1000, 'x');
    std::string reversed(input.rbegin(), input.rend());
    expected += std::to_string(input.size()) + ":" + reversed;
  }
  return expected;
}

// Hands `batches` batches over, taking what is done between them, and finishes.
std::string HandOverBatches(BatchWorker& worker, int batches) {
  std::string done;
  for (int b = 0; b < batches; ++b) {
    worker.Input() = "batch " + std::to_string(b) + std::string(static_cast<std::size_t>(b % 7) * 1000, 'x');
    if (b % 3 == 0) worker.TakeDone(done);
    worker.HandOver(done);
  }
  // Finish hands over the batch being filled: an empty one here, whose output is its line alone.
  worker.Finish(done);
  return done;
}

TEST(BatchWorker, OutputsComeBackInOrderWithAndWithoutAThread) {
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "own thread" : "no thread");
    BatchWorker worker;
    worker.Start(Reverse, ownThread);
    EXPECT_EQ(worker.HasOwnThread(), ownThread);
    // Far more batches than the worker holds: the producer waits for free ones on the way.
    EXPECT_EQ(HandOverBatches(worker, 500), Expected(500) + "0:");
    // Finished, it takes further batches.
    EXPECT_EQ(HandOverBatches(worker, 3), Expected(3) + "0:");
  }
}

// Memory running out in the work reaches the producer as std::bad_alloc, from the thread too.
TEST(BatchWorker, MemoryRunningOutInTheWorkReachesTheProducer) {
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "own thread" : "no thread");
    BatchWorker worker;
    worker.Start(
        [](const std::string& input, std::string& output) {
          if (input == "too much") throw std::bad_alloc();
          output += input;
        },
        ownThread);
    std::string done;
    worker.Input() = "some";
    worker.HandOver(done);
    worker.Input() = "too much";
    EXPECT_THROW(
        {
          worker.HandOver(done);
          worker.Finish(done);
        },
        std::bad_alloc);
    EXPECT_EQ(done, "some");
  }
}

TEST(BatchWorker, StopsWithBatchesHandedOverAndNotTaken) {
  int worked = 0;
  {
    BatchWorker worker;
    worker.Start([&worked](const std::string&, std::string& output) { output = std::to_string(++worked); },
                 true);
    std::string done;
    for (std::size_t b = 0; b < BatchWorker::BatchCount - 1; ++b) worker.HandOver(done);
  }  // joins the thread; what it had not done is dropped
  EXPECT_LE(worked, static_cast<int>(BatchWorker::BatchCount - 1));
}

}  // namespace
}  // namespace kleinweb

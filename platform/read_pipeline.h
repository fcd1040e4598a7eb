// Reads a walk will make, done ahead of it by threads of their own.
//
// A walk over a table in key order reads, for each ad, a record at a scattered place of one file and
// then a piece of another file at a place the record names (its memo). Each such read is a system call
// that waits for the copy. The pipeline takes these reads off the walking thread: the walk queues the
// places of the first reads it will make (items); a pipeline thread (one, or two taking every other
// item) reads each item's first piece, works out the place of its second piece from those bytes, reads
// that too, and with two threads may do further work on it (the memo's conversion). The walk still
// reads through its ByteFiles as before; a ByteFile served by the pipeline asks it first and gets the
// bytes of an item when the item holds exactly that read.
//
// Order of consumption, which the walk keeps:
// - First pieces are read in the order they were queued. A read of the first file that is not the
//   oldest unread item's is done by the file as usual and leaves the items alone.
// - An item's second piece is read, if at all, after its first piece and before the first piece of the
//   item two behind it; a read of the second file is served from the items whose first piece was read.
// An item whose read failed or came back short serves nothing: the file reads again itself, so results,
// pending errors and recorded failures are those of the plain reads. The pipeline reads through
// descriptors of its own and records nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

// Which of a pipeline's two files a ByteFile is.
enum class PipelineSide : std::uint8_t { First, Second };

class ReadPipeline {
 public:
  using Side = PipelineSide;
  // The place of an item's second piece from the bytes of its first, or a negative value for none.
  using SecondPlace = std::function<std::int64_t(std::string_view firstBytes)>;
  // Work on an item's second piece that can be done ahead too: its result into `out` (at most
  // `room` bytes), and its length; false when there is none for this piece.
  using SecondWork = std::function<bool(const unsigned char* bytes, std::size_t n, unsigned char* out,
                                        std::size_t room, std::size_t& length)>;

  struct Setup {
    std::string firstPath;
    std::size_t firstLength = 0;
    std::string secondPath;
    std::size_t secondLength = 0;
    SecondPlace secondPlace;
    // Done by the threads only where there are two of them: one alone has no time to spare.
    SecondWork secondWork;
    std::size_t secondWorkRoom = 0;
    std::size_t depth = 64;  // items queued at most
    int workers = 0;         // reading threads, 1 or 2; 0: two where the process may use four processors or more
  };

  ReadPipeline() = default;
  ~ReadPipeline();
  ReadPipeline(const ReadPipeline&) = delete;
  ReadPipeline& operator=(const ReadPipeline&) = delete;

  // Opens both files through the active file system and starts the threads (two where the process may
  // use four processors or more, each taking every other item; else one), their signals blocked so that
  // they reach the walking thread. False, with nothing running, when any of that fails.
  bool Start(const Setup& setup);
  // Stops and joins the threads; queued items are dropped. Harmless when not running.
  void Stop();
  bool Running() const { return workers_ > 0; }

  // Queues items whose first pieces are at `offsets`, as many as there is room for, and wakes the
  // thread; returns how many were queued (0 when not running).
  std::size_t Queue(const std::int64_t* offsets, std::size_t count);
  // Items that can be queued now.
  std::size_t Room() const;
  // When items wait whose first piece was not read, drops every item: the walk went another way. The
  // reads the walk still makes are then made by its files.
  void DropQueued();

  // The read of `n` bytes at `offset` of one side's file into `buffer`, when an item holds it: true,
  // with the bytes copied. False: the caller reads itself.
  bool Take(Side side, std::int64_t offset, void* buffer, std::size_t n);
  // The same read without the copy: the item's bytes where they are, or nullptr. They stay valid
  // (their slot is not queued again) until the next read served from either side, DropQueued or Stop.
  const unsigned char* TakeInPlace(Side side, std::int64_t offset, std::size_t n);

  // The result of the second work on the item whose second piece is at `offset` (of secondLength
  // bytes), when there is one: served in place of that read, valid as TakeInPlace's bytes are. nullptr
  // (and nothing served) otherwise.
  const unsigned char* TakeWorked(std::int64_t offset, std::size_t& length);

  // Blocks until the threads have worked through every item queued so far, so that what Room and the
  // serving of reads give no longer depends on how far the threads got.
  void WaitUntilQueuedWorked();

  // Reads served, for tests and benchmarks.
  std::uint64_t Served(Side side) const { return side == Side::First ? servedFirst_ : servedSecond_; }

 private:
  struct Slot {
    // Set by the walking thread before the item is queued.
    std::int64_t firstOffset = 0;
    // Set by the pipeline's thread before the item counts as worked.
    std::int64_t firstGot = -1;
    std::int64_t secondOffset = -1;
    std::int64_t secondGot = -1;
    std::vector<unsigned char> firstBytes;
    std::vector<unsigned char> secondBytes;
    std::vector<unsigned char> workBytes;  // the second work's result, workLength of them (-1: none)
    std::int64_t workLength = -1;
    // The item number + 1 of the item last worked in this slot (0: none yet).
    std::atomic<std::uint64_t> worked{0};
  };
  static constexpr int MostWorkers = 2;

  void Work(int worker, int workers);
  Slot& SlotOf(std::uint64_t item);
  bool Worked(std::uint64_t item) { return SlotOf(item).worked.load(std::memory_order_acquire) == item + 1; }
  std::uint64_t OldestNotWorked() const;
  const unsigned char* Serve(Side side, std::int64_t offset, std::size_t n);
  void WaitUntilWorked(std::uint64_t item);
  void WaitForWork(std::uint64_t item);
  void Release();

  Setup setup_;
  std::unique_ptr<RawFile> first_;
  std::unique_ptr<RawFile> second_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t slotCount_ = 0;
  int workers_ = 0;
  bool secondWorkOn_ = false;  // set before the threads start
  std::thread threads_[MostWorkers];

  // Written by the walking thread only.
  std::uint64_t nextFirst_ = 0;   // the oldest item whose first piece may still be read
  std::uint64_t nextSecond_ = 0;  // the oldest item whose second piece may still be read
  static constexpr std::uint64_t NoneLent = ~std::uint64_t{0};
  std::uint64_t lent_ = NoneLent;  // the item whose bytes TakeInPlace lent out
  std::uint64_t servedFirst_ = 0;
  std::uint64_t servedSecond_ = 0;

  // Shared. Items [0, queued_) were queued. Worker w takes the items w, w + workers_, ...; it has worked
  // through those below next_[w].
  std::atomic<std::uint64_t> queued_{0};
  std::atomic<std::uint64_t> next_[MostWorkers] = {};
  std::atomic<std::uint64_t> dropBelow_{0};  // the threads skip the items below it
  std::atomic<bool> stopping_{false};
  std::atomic<int> workersSleeping_{0};
  std::atomic<bool> walkerSleeping_{false};
  std::mutex mutex_;
  std::condition_variable workerWake_;
  std::condition_variable walkerWake_;
};

}  // namespace kleinweb

// Reads a walk will make, done ahead of it in batches by threads of their own, or by the walking thread
// itself as each batch is queued (Setup::threads 0): the batching alone pays where the files are not
// in memory, because a batch that meets the device has the rest of its pieces fetched side by side.
//
// A walk over a table in key order reads, for each item, a piece of one file at a scattered place (a
// record) and then a piece of another file at a place the first piece names (its memo). The walk hands
// the places of its next first pieces over in batches (Queue); the thread reads each batch's first
// pieces, works out the place and length of each second piece from those bytes and reads it too, while the
// walk works through the batch before. With two threads, each takes the oldest batch queued that the
// other has not taken: batches are read side by side, each by one thread. The walk's files ask First()
// and Second() before they read (ByteFile::ServeReadsFrom) and get the bytes from the batch when an item
// holds exactly that read. A reader can also work on each first piece it read (Setup::firstWork, the
// walk's own work taken off its thread), whose result the walk takes with the piece (ServedWork).
//
// Ownership, the one rule of this class's concurrency: there are BatchCount batches. A batch belongs to
// the walking thread while it is free and while it is being served from, and to the reading threads from
// its queueing until one of them marks it read; the reading thread that takes it (marks it taken) is its
// one owner until then. A batch's state changes only under the mutex, and its bytes are touched only by
// its owner (the places of its first pieces are written by the walk before the batch is queued and only
// read after). A thread that waits for another (the walk for a batch to be read, a reading thread for a
// batch to read) blocks on a condition variable: nothing spins. Every call but the reading threads' own
// work is made by the walking thread. Without threads of their own, the walking thread reads a batch in
// Queue, and nothing is shared.
//
// Fetching: a batch probes whether its pieces are in memory (RawFile::ReadAtHand): the first pieces by
// the batch's first one, the second pieces one by one. The first piece that has to wait for the device
// announces the batch's remaining pieces of its file (RawFile::WillRead), and the batch reads on plainly.
//
// Serving, which the walk's order of reads keeps:
// - First pieces are served in the order they were queued. A read of the first file that is not the
//   next item's (another place or length) is done by the file as usual and leaves the items alone.
// - A second piece is served from the last two items whose first piece was served.
// An item whose read failed or came back short serves nothing: the file reads again itself, so results and
// noted failures are those of the plain reads. Whether a read is served depends
// only on the order of the calls, never on how far the thread got: a read of a queued item waits until
// its batch is read. The threads read through descriptors of their own and record nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"

namespace kleinweb {

class ReadsAhead {
 public:
  // Where an item's second piece lies and how long it is (1 to secondLength bytes), from the place and
  // the bytes of its first piece; a negative offset for none.
  struct SecondPiece {
    std::int64_t offset = -1;
    std::size_t length = 0;
  };
  using SecondPlace = std::function<SecondPiece(std::int64_t firstOffset, std::string_view firstBytes)>;

  struct Setup {
    std::string firstPath;
    std::size_t firstLength = 0;
    std::string secondPath;  // empty: first pieces only
    std::size_t secondLength = 0;  // the longest second piece
    SecondPlace secondPlace;
    std::size_t batchItems = 64;  // items a batch holds at most
    // The reading threads, at most MostThreads: one starts with the reads, each further one once the
    // walk has had to wait waitsForAnotherThread times for a batch being read since the last one
    // started. 0: none; each batch is read by the walking thread as it is queued. That keeps only the
    // batching, for files not in memory, whose pieces a batch has fetched side by side.
    int threads = 1;
    // A few: a thread also wakes late now and then, but far fewer than the batches of a walk that the
    // threads keep up with.
    int waitsForAnotherThread = 16;
    // Work on each item's first piece, done by the reader after it read the piece whole: its bytes
    // into `result`, which comes empty. None when this is empty. Work that runs out of memory
    // (std::bad_alloc) leaves that piece without a result.
    std::function<void(std::int64_t firstOffset, std::string_view firstBytes, std::string& result)> firstWork;
  };
  static constexpr int MostThreads = 2;

  // Batches in use at once: the one served from, the one before it (its last items' second pieces are
  // read after the next first piece), and two ahead for each reading thread: with one alone, the walk
  // that reaches it while the thread still reads it (the thread wakes late, or reads a slow part of the
  // file) waits.
  static constexpr std::size_t BatchCount = 2 + 2 * MostThreads;

  ReadsAhead();
  ~ReadsAhead();
  ReadsAhead(const ReadsAhead&) = delete;
  ReadsAhead& operator=(const ReadsAhead&) = delete;

  // Opens both files through `fs` and starts the reading threads (setup.threads), their signals blocked
  // so that they reach the walking thread. False, with nothing running, when any of that fails.
  bool Start(FileSystem& fs, const Setup& setup);
  // Stops and joins the threads; whatever was queued is dropped. Harmless when not running.
  void Stop();
  bool Running() const { return running_; }

  std::size_t BatchItems() const { return setup_.batchItems; }
  // Whether a batch is free to be queued.
  bool CanQueue() const { return Running() && queued_ - oldestHeld_ < BatchCount; }
  // Hands over a batch of items whose first pieces are at `offsets` (1 to BatchItems of them) to be
  // read; false (nothing queued) when no batch is free.
  bool Queue(const std::int64_t* offsets, std::size_t count);
  // Drops every batch, after the threads are done with those they read: the walk went another way.
  void Drop();

  // The sources the walk's two files are served from.
  ReadSource& First() { return first_; }
  ReadSource& Second() { return second_; }

  // The work result (Setup::firstWork) of the first piece the last read of the first file was served
  // from; nullptr when that read was not served, or there is no work. Valid until the next read.
  const std::string* ServedWork() const { return lastFirstServed_ && setup_.firstWork ? lastWork_ : nullptr; }

  // Reads served from each side, for tests.
  std::uint64_t ServedFirst() const { return servedFirst_; }
  std::uint64_t ServedSecond() const { return servedSecond_; }

 private:
  enum class State { Free, Queued, Taken, Read };
  struct Item {
    std::int64_t firstOffset = 0;   // set by the walk before the batch is queued
    std::int64_t firstGot = -1;     // the rest by the thread before the batch counts as read
    std::int64_t secondOffset = -1;
    std::size_t secondLength = 0;
    std::int64_t secondGot = -1;
    std::string work;  // the first piece's work result, by the thread as the rest
    bool worked = false;  // the work is done: false where it found no memory, and the walk does it
  };
  struct Batch {
    State state = State::Free;  // under mutex_
    std::uint64_t ticket = 0;   // the order of queueing, under mutex_
    std::size_t count = 0;
    std::vector<Item> items;
    std::vector<unsigned char> firstBytes;   // count * firstLength
    std::vector<unsigned char> secondBytes;  // count * secondLength
  };
  class Side : public ReadSource {
   public:
    Side(ReadsAhead& owner, bool first) : owner_(owner), first_(first) {}
    bool Take(std::int64_t offset, void* buffer, std::size_t n) override {
      const unsigned char* bytes = first_ ? owner_.TakeFirst(offset, n) : owner_.TakeSecond(offset, n);
      if (bytes != nullptr) std::memcpy(buffer, bytes, n);
      return bytes != nullptr;
    }

   private:
    ReadsAhead& owner_;
    bool first_;
  };
  // An item served from, by batch number and index.
  struct Served {
    std::uint64_t batch = 0;
    std::size_t item = 0;
    bool valid = false;
  };

  Batch& BatchOf(std::uint64_t number) { return batches_[number % BatchCount]; }
  // Where the items hold the read, or nullptr.
  const unsigned char* TakeFirst(std::int64_t offset, std::size_t n);
  const unsigned char* TakeSecond(std::int64_t offset, std::size_t n);
  // Waits until the batch is read, and starts another reading thread where the walk waits too often.
  void WaitUntilRead(Batch& batch);
  bool StartThread();
  void Release(std::uint64_t upTo);
  // The two files as one reader opened them.
  struct ReaderFiles {
    std::unique_ptr<RawFile> first;
    std::unique_ptr<RawFile> second;
  };
  void Work(ReaderFiles& files);
  void ReadBatch(Batch& batch, ReaderFiles& files);

  Setup setup_;
  // Each reading thread's own; without threads, readers_[0] is the walking thread's.
  ReaderFiles readers_[MostThreads];
  Batch batches_[BatchCount];
  Side first_{*this, true};
  Side second_{*this, false};

  // The walking thread's own. Batches are numbered in the order they are queued: [oldestHeld_, queued_)
  // are not free; serving stands at item nextItem_ of batch serving_.
  std::uint64_t queued_ = 0;
  std::uint64_t oldestHeld_ = 0;
  std::uint64_t serving_ = 0;
  std::size_t nextItem_ = 0;
  Served last_, beforeLast_;
  bool lastFirstServed_ = false;
  int threadsStarted_ = 0;
  int waitsSinceStart_ = 0;
  const std::string* lastWork_ = nullptr;
  std::uint64_t servedFirst_ = 0;
  std::uint64_t servedSecond_ = 0;
  bool running_ = false;

  // Shared, under mutex_.
  std::uint64_t nextTicket_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable workWaiting_;  // the reading threads wait for a batch to read
  std::condition_variable batchRead_;    // the walk waits for a batch to be read
  std::thread threads_[MostThreads];
};

}  // namespace kleinweb

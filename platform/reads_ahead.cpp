#include "platform/reads_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/background_thread.h"

namespace kleinweb {

ReadsAhead::ReadsAhead() = default;

ReadsAhead::~ReadsAhead() { Stop(); }

bool ReadsAhead::Start(FileSystem& fs, const Setup& setup) {
  Stop();
  if (setup.firstLength == 0 || setup.batchItems == 0 || setup.threads < 0 || setup.threads > MostThreads) return false;
  for (int reader = 0; reader < std::max(setup.threads, 1); ++reader) {
    ReaderFiles& files = readers_[reader];
    fs.Open(setup.firstPath, OpenMode::Read, files.first);
    if (!setup.secondPath.empty()) fs.Open(setup.secondPath, OpenMode::Read, files.second);
    if (!files.first || (!setup.secondPath.empty() && !files.second)) {
      Stop();
      return false;
    }
  }
  setup_ = setup;
  try {
    for (Batch& batch : batches_) {
      batch.items.resize(setup.batchItems);
      batch.firstBytes.resize(setup.batchItems * setup.firstLength);
      batch.secondBytes.resize(setup.secondPath.empty() ? 0 : setup.batchItems * setup.secondLength);
    }
  } catch (const std::bad_alloc&) {
    Stop();
    return false;
  }
  queued_ = oldestHeld_ = serving_ = 0;
  nextItem_ = 0;
  last_ = beforeLast_ = Served{};
  lastFirstServed_ = false;
  servedFirst_ = servedSecond_ = 0;
  stopping_ = false;
  threadsStarted_ = 0;
  waitsSinceStart_ = 0;
  if (setup.threads > 0 && !StartThread()) {
    Stop();
    return false;
  }
  running_ = true;
  return true;
}

bool ReadsAhead::StartThread() {
  ReaderFiles& files = readers_[threadsStarted_];
  if (!StartWithSignalsBlocked(threads_[threadsStarted_], [this, &files] { Work(files); })) return false;
  ++threadsStarted_;
  waitsSinceStart_ = 0;
  return true;
}

void ReadsAhead::Stop() {
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workWaiting_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  for (ReaderFiles& files : readers_) {
    if (files.first) files.first->Close();
    if (files.second) files.second->Close();
    files.first.reset();
    files.second.reset();
  }
  for (Batch& batch : batches_) {
    batch = Batch{};
  }
  queued_ = oldestHeld_ = serving_ = 0;
  nextItem_ = 0;
  last_ = beforeLast_ = Served{};
  lastFirstServed_ = false;
}

bool ReadsAhead::Queue(const std::int64_t* offsets, std::size_t count) {
  if (!CanQueue() || count == 0 || count > setup_.batchItems) return false;
  Batch& batch = BatchOf(queued_);
  for (std::size_t i = 0; i < count; ++i) {
    Item& item = batch.items[i];
    item.firstOffset = offsets[i];
    item.firstGot = item.secondOffset = item.secondGot = -1;
    item.secondLength = 0;
    item.work.clear();  // its room stays for the next result
    item.worked = false;
  }
  batch.count = count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.state = State::Queued;
    batch.ticket = nextTicket_++;
  }
  ++queued_;
  if (setup_.threads == 0) {
    ReadBatch(batch, readers_[0]);
    std::lock_guard<std::mutex> lock(mutex_);
    batch.state = State::Read;
    return true;
  }
  workWaiting_.notify_one();
  return true;
}

void ReadsAhead::Drop() {
  if (!Running()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (Batch& batch : batches_) {
      batchRead_.wait(lock, [&batch] { return batch.state != State::Queued && batch.state != State::Taken; });
      batch.state = State::Free;
    }
  }
  queued_ = oldestHeld_ = serving_ = 0;
  nextItem_ = 0;
  last_ = beforeLast_ = Served{};
  lastFirstServed_ = false;
}

void ReadsAhead::WaitUntilRead(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (batch.state != State::Read && threadsStarted_ < setup_.threads &&
      ++waitsSinceStart_ == setup_.waitsForAnotherThread) {
    // The threads fall behind the walk: one more reads beside them (when it cannot start, they read on).
    lock.unlock();
    StartThread();
    lock.lock();
  }
  batchRead_.wait(lock, [&batch] { return batch.state == State::Read; });
}

// Frees the batches numbered below `upTo`; they are read (the walk served from them).
void ReadsAhead::Release(std::uint64_t upTo) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (; oldestHeld_ < upTo; ++oldestHeld_) BatchOf(oldestHeld_).state = State::Free;
}

namespace {

void FetchIntoCache(const unsigned char* bytes, std::size_t n) {
  constexpr std::uintptr_t Line = 64;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(bytes) + n;
  for (std::uintptr_t line = reinterpret_cast<std::uintptr_t>(bytes) & ~(Line - 1); line < end; line += Line) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

}  // namespace

const unsigned char* ReadsAhead::TakeFirst(std::int64_t offset, std::size_t n) {
  lastFirstServed_ = false;
  if (!Running() || n != setup_.firstLength || serving_ == queued_) return nullptr;
  if (nextItem_ == BatchOf(serving_).count) {
    // The batch is used up: serving moves on to the next one, when there is one. The batch before the
    // one used up is of no more use to the second pieces.
    if (serving_ + 1 == queued_ || BatchOf(serving_ + 1).items[0].firstOffset != offset) return nullptr;
    ++serving_;
    nextItem_ = 0;
    Release(serving_ - 1);
  }
  Batch& batch = BatchOf(serving_);
  const Item& item = batch.items[nextItem_];
  if (item.firstOffset != offset) return nullptr;
  WaitUntilRead(batch);
  beforeLast_ = last_;
  last_ = Served{serving_, nextItem_, true};
  ++nextItem_;
  // The walk reads the next record and this item's memo next: their bytes, written on the reading
  // thread's processor, are fetched into this one's cache while the walk works on the ad.
  if (nextItem_ < batch.count) FetchIntoCache(batch.firstBytes.data() + nextItem_ * n, n);
  if (item.secondGot > 0) {
    FetchIntoCache(batch.secondBytes.data() + last_.item * setup_.secondLength,
                   static_cast<std::size_t>(item.secondGot));
  }
  if (item.firstGot != static_cast<std::int64_t>(n)) return nullptr;  // failed or short: read again
  ++servedFirst_;
  lastFirstServed_ = true;
  lastWork_ = item.worked ? &item.work : nullptr;
  return batch.firstBytes.data() + last_.item * n;
}

const unsigned char* ReadsAhead::TakeSecond(std::int64_t offset, std::size_t n) {
  if (!Running() || setup_.secondPath.empty()) return nullptr;
  for (const Served* served : {&last_, &beforeLast_}) {
    // An item of a batch freed since is gone.
    if (!served->valid || served->batch < oldestHeld_) continue;
    const Batch& batch = BatchOf(served->batch);
    const Item& item = batch.items[served->item];
    if (item.secondOffset != offset) continue;
    if (item.secondLength != n || item.secondGot != static_cast<std::int64_t>(n)) return nullptr;
    ++servedSecond_;
    return batch.secondBytes.data() + served->item * setup_.secondLength;
  }
  return nullptr;
}

void ReadsAhead::Work(ReaderFiles& files) {
  pthread_setname_np(pthread_self(), "kleinweb-reads");
  for (;;) {
    Batch* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workWaiting_.wait(lock, [this, &next] {
        next = nullptr;
        for (Batch& batch : batches_) {
          if (batch.state == State::Queued && (next == nullptr || batch.ticket < next->ticket)) next = &batch;
        }
        return stopping_ || next != nullptr;
      });
      if (stopping_) return;
      next->state = State::Taken;
    }
    ReadBatch(*next, files);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next->state = State::Read;
    }
    batchRead_.notify_one();
  }
}

namespace {

// Reads the n bytes at offset. While `probing`, from memory where the system holds them; a read that
// has to wait for the device announces the reads of the batch still to come (`announceRest`), so that
// the device fetches them side by side rather than one after the other, and probing ends. A read that
// comes back short at the end of the file met no device.
// The bytes a read got, -1 when it failed before it got any.
std::int64_t GotOrFailed(const Status& read, std::size_t got) {
  return !read.IsOk() && got == 0 ? -1 : static_cast<std::int64_t>(got);
}

template <typename AnnounceRest>
std::int64_t ReadPiece(RawFile& file, std::int64_t offset, unsigned char* bytes, std::size_t n, bool& probing,
                       AnnounceRest announceRest) {
  std::size_t got = 0;
  if (!probing) {
    Status read = file.ReadAt(offset, bytes, n, got);
    return GotOrFailed(read, got);
  }
  Status probe = file.ReadAtHand(offset, bytes, n, got);
  const std::int64_t atHand = GotOrFailed(probe, got);
  if (atHand == static_cast<std::int64_t>(n)) return atHand;
  const bool waits = atHand < 0 && probe.IsSystem(EAGAIN);
  Status read = file.ReadAt(offset, bytes, n, got);
  const std::int64_t readGot = GotOrFailed(read, got);
  if (waits || (atHand >= 0 && readGot > atHand)) {
    probing = false;
    announceRest();
  }
  return readGot;
}

}  // namespace

// The first pieces, then the second ones, each file probed for pieces the system must fetch from the
// device: the first pieces by the batch's first one alone (the table, read front to back while the
// index was built, is at hand as a rule), the second pieces one by one until one is not at hand. The
// first piece that is not announces the batch's remaining pieces of its file, which are then fetched
// side by side.
void ReadsAhead::ReadBatch(Batch& batch, ReaderFiles& files) {
  RawFile& firstFile = *files.first;
  const std::size_t firstLength = setup_.firstLength, secondLength = setup_.secondLength;
  for (std::size_t i = 0; i < batch.count; ++i) {
    Item& item = batch.items[i];
    bool probing = i == 0;
    item.firstGot =
        ReadPiece(firstFile, item.firstOffset, batch.firstBytes.data() + i * firstLength, firstLength, probing, [&] {
          for (std::size_t j = i + 1; j < batch.count; ++j) {
            firstFile.WillRead(batch.items[j].firstOffset, firstLength);
          }
        });
  }
  for (std::size_t i = 0; i < batch.count; ++i) {
    Item& item = batch.items[i];
    if (setup_.firstWork && item.firstGot == static_cast<std::int64_t>(firstLength)) {
      const unsigned char* first = batch.firstBytes.data() + i * firstLength;
      try {
        setup_.firstWork(item.firstOffset, std::string_view(reinterpret_cast<const char*>(first), firstLength),
                         item.work);
        item.worked = true;
      } catch (const std::bad_alloc&) {
        item.work.clear();  // the walk works the piece out itself, where memory running out ends the run
      }
    }
    item.secondOffset = item.secondGot = -1;
    item.secondLength = 0;
    if (!files.second || item.firstGot != static_cast<std::int64_t>(firstLength) || !setup_.secondPlace) continue;
    const unsigned char* first = batch.firstBytes.data() + i * firstLength;
    const SecondPiece piece =
        setup_.secondPlace(item.firstOffset, std::string_view(reinterpret_cast<const char*>(first), firstLength));
    if (piece.offset < 0 || piece.length == 0 || piece.length > secondLength) continue;
    item.secondOffset = piece.offset;
    item.secondLength = piece.length;
  }
  bool probing = true;
  for (std::size_t i = 0; i < batch.count; ++i) {
    Item& item = batch.items[i];
    if (item.secondOffset < 0) continue;
    item.secondGot = ReadPiece(*files.second, item.secondOffset, batch.secondBytes.data() + i * secondLength,
                               item.secondLength, probing, [&] {
                                 for (std::size_t j = i + 1; j < batch.count; ++j) {
                                   const Item& later = batch.items[j];
                                   if (later.secondOffset >= 0)
                                     files.second->WillRead(later.secondOffset, later.secondLength);
                                 }
                               });
  }
}

}  // namespace kleinweb

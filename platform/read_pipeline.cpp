#include "platform/read_pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "platform/background_thread.h"

namespace kleinweb {

namespace {

// How often a thread looks again before it sleeps: a read takes a few microseconds, and a sleep and
// wake-up cost about as much as one.
constexpr int PollsBeforeSleep = 4000;

}  // namespace

ReadPipeline::~ReadPipeline() { Stop(); }

ReadPipeline::Slot& ReadPipeline::SlotOf(std::uint64_t item) { return slots_[item % slots_.size()]; }

bool ReadPipeline::Start(const Setup& setup) {
  Stop();
  if (setup.depth == 0 || setup.firstLength == 0) return false;
  int err = 0;
  first_ = ActiveFileSystem().Open(setup.firstPath, OpenMode::Read, err);
  second_ = setup.secondPath.empty() ? nullptr : ActiveFileSystem().Open(setup.secondPath, OpenMode::Read, err);
  if (!first_ || (!setup.secondPath.empty() && !second_)) {
    first_.reset();
    second_.reset();
    return false;
  }
  setup_ = setup;
  try {
    slots_.assign(setup.depth, Slot{});
    for (Slot& slot : slots_) {
      slot.firstBytes.resize(setup.firstLength);
      slot.secondBytes.resize(second_ ? setup.secondLength : 0);
    }
  } catch (const std::bad_alloc&) {
    std::vector<Slot>().swap(slots_);
    first_.reset();
    second_.reset();
    return false;
  }
  nextFirst_ = nextSecond_ = 0;
  lent_ = NoneLent;
  servedFirst_ = servedSecond_ = 0;
  queued_.store(0);
  worked_.store(0);
  dropBelow_.store(0);
  stopping_.store(false);

  const bool started = StartWithSignalsBlocked(thread_, [this] { Work(); });
  if (!started) {
    std::vector<Slot>().swap(slots_);
    first_.reset();
    second_.reset();
  }
  return started;
}

void ReadPipeline::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_.store(true);
    }
    workerWake_.notify_one();
    thread_.join();
  }
  std::vector<Slot>().swap(slots_);
  if (first_) first_->Close();
  if (second_) second_->Close();
  first_.reset();
  second_.reset();
  nextFirst_ = nextSecond_ = 0;
  lent_ = NoneLent;
  queued_.store(0);
  worked_.store(0);
  dropBelow_.store(0);
}

std::size_t ReadPipeline::Room() const {
  if (!thread_.joinable()) return 0;
  // A slot is in use from its queueing until both the thread and the walk are done with it.
  const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
  const std::uint64_t oldest = std::min({nextSecond_, worked_.load(std::memory_order_acquire), lent_});
  return slots_.size() - static_cast<std::size_t>(queued - oldest);
}

std::size_t ReadPipeline::Queue(const std::int64_t* offsets, std::size_t count) {
  const std::size_t taken = std::min(count, Room());
  if (taken == 0) return 0;
  std::uint64_t item = queued_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < taken; ++i) SlotOf(item + i).firstOffset = offsets[i];
  queued_.store(item + taken);
  if (workerSleeping_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    workerWake_.notify_one();
  }
  return taken;
}

void ReadPipeline::DropQueued() {
  if (!thread_.joinable()) return;
  const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
  if (nextFirst_ == queued) return;
  // The slots must come free, so the second pieces of the items read go too: a read of one of them
  // is then made by the file itself.
  dropBelow_.store(queued);
  nextFirst_ = nextSecond_ = queued;
  lent_ = NoneLent;
}

void ReadPipeline::WaitUntilWorked(std::uint64_t item) {
  for (int poll = 0; poll < PollsBeforeSleep; ++poll) {
    if (worked_.load(std::memory_order_acquire) > item) return;
    PauseWhileLooking();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  walkerSleeping_.store(true);
  while (worked_.load() <= item) walkerWake_.wait(lock);
  walkerSleeping_.store(false);
}

void ReadPipeline::WaitForWork(std::uint64_t item) {
  for (int poll = 0; poll < PollsBeforeSleep; ++poll) {
    if (queued_.load(std::memory_order_acquire) > item || stopping_.load(std::memory_order_relaxed)) return;
    PauseWhileLooking();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  workerSleeping_.store(true);
  while (queued_.load() <= item && !stopping_.load()) workerWake_.wait(lock);
  workerSleeping_.store(false);
}

void ReadPipeline::Work() {
  pthread_setname_np(pthread_self(), "kleinweb-reads");
  for (std::uint64_t item = 0;; ++item) {
    WaitForWork(item);
    if (stopping_.load()) return;
    Slot& slot = SlotOf(item);
    slot.firstGot = -1;
    slot.secondOffset = -1;
    slot.secondGot = -1;
    if (item >= dropBelow_.load(std::memory_order_acquire)) {
      int err = 0;
      slot.firstGot = first_->ReadAt(slot.firstOffset, slot.firstBytes.data(), setup_.firstLength, err);
      if (second_ && slot.firstGot == static_cast<std::int64_t>(setup_.firstLength)) {
        const std::string_view bytes(reinterpret_cast<const char*>(slot.firstBytes.data()), setup_.firstLength);
        slot.secondOffset = setup_.secondPlace ? setup_.secondPlace(bytes) : -1;
        if (slot.secondOffset >= 0) {
          slot.secondGot = second_->ReadAt(slot.secondOffset, slot.secondBytes.data(), setup_.secondLength, err);
        }
      }
    }
    worked_.store(item + 1);
    if (walkerSleeping_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      walkerWake_.notify_one();
    }
  }
}

const unsigned char* ReadPipeline::Serve(Side side, std::int64_t offset, std::size_t n) {
  if (!thread_.joinable()) return nullptr;
  lent_ = NoneLent;  // bytes lent before are done with
  if (side == Side::First) {
    if (nextFirst_ == queued_.load(std::memory_order_relaxed) || n != setup_.firstLength) return nullptr;
    const Slot& slot = SlotOf(nextFirst_);
    if (slot.firstOffset != offset) return nullptr;
    const std::uint64_t item = nextFirst_++;
    // The second pieces of the items two and more before this one will not be read any more.
    if (item >= 1 && nextSecond_ < item - 1) nextSecond_ = item - 1;
    WaitUntilWorked(item);
    if (slot.firstGot != static_cast<std::int64_t>(n)) return nullptr;  // failed or short: read again
    ++servedFirst_;
    lent_ = item;
    return slot.firstBytes.data();
  }
  if (!second_ || n != setup_.secondLength) return nullptr;
  // Items whose first piece was taken have been worked through; dropped ones only once the thread
  // passed them.
  const std::uint64_t end = std::min(nextFirst_, worked_.load(std::memory_order_acquire));
  for (std::uint64_t item = nextSecond_; item < end; ++item) {
    const Slot& slot = SlotOf(item);
    if (slot.secondOffset < 0 || slot.secondOffset != offset) continue;
    nextSecond_ = item + 1;
    if (slot.secondGot != static_cast<std::int64_t>(n)) return nullptr;
    ++servedSecond_;
    lent_ = item;
    return slot.secondBytes.data();
  }
  return nullptr;
}

bool ReadPipeline::Take(Side side, std::int64_t offset, void* buffer, std::size_t n) {
  const unsigned char* bytes = Serve(side, offset, n);
  if (bytes == nullptr) return false;
  std::memcpy(buffer, bytes, n);
  lent_ = NoneLent;
  return true;
}

const unsigned char* ReadPipeline::TakeInPlace(Side side, std::int64_t offset, std::size_t n) {
  return Serve(side, offset, n);
}

}  // namespace kleinweb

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

ReadPipeline::Slot& ReadPipeline::SlotOf(std::uint64_t item) { return slots_[item % slotCount_]; }

std::uint64_t ReadPipeline::OldestNotWorked() const {
  std::uint64_t oldest = ~std::uint64_t{0};
  for (int w = 0; w < workers_; ++w) oldest = std::min(oldest, next_[w].load(std::memory_order_acquire));
  return oldest;
}

void ReadPipeline::Release() {
  slots_.reset();
  slotCount_ = 0;
  first_.reset();
  second_.reset();
}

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
  // A second thread where there are cores to spare: reads take about as long as the walk's work for an
  // ad, and one thread alone falls behind now and then. The second work is done only by two.
  const int wanted = setup.workers > 0 ? std::min(setup.workers, MostWorkers)
                                      : (ProcessorsAvailable() >= 4 ? MostWorkers : 1);
  secondWorkOn_ = second_ && setup.secondWork && wanted > 1;
  try {
    slots_ = std::make_unique<Slot[]>(setup.depth);
    slotCount_ = setup.depth;
    for (std::size_t i = 0; i < slotCount_; ++i) {
      slots_[i].firstBytes.resize(setup.firstLength);
      slots_[i].secondBytes.resize(second_ ? setup.secondLength : 0);
      slots_[i].workBytes.resize(secondWorkOn_ ? setup.secondWorkRoom : 0);
    }
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  nextFirst_ = nextSecond_ = 0;
  lent_ = NoneLent;
  servedFirst_ = servedSecond_ = 0;
  queued_.store(0);
  dropBelow_.store(0);
  stopping_.store(false);

  for (int w = 0; w < wanted; ++w) next_[w].store(static_cast<std::uint64_t>(w));
  workers_ = wanted;
  for (int w = 0; w < wanted; ++w) {
    if (!StartWithSignalsBlocked(threads_[w], [this, w, wanted] { Work(w, wanted); })) {
      workers_ = w;  // the ones started are stopped again below
      Stop();
      return false;
    }
  }
  return true;
}

void ReadPipeline::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  workerWake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  workers_ = 0;
  if (first_) first_->Close();
  if (second_) second_->Close();
  Release();
  nextFirst_ = nextSecond_ = 0;
  lent_ = NoneLent;
  queued_.store(0);
  dropBelow_.store(0);
}

std::size_t ReadPipeline::Room() const {
  if (!Running()) return 0;
  // A slot is in use from its queueing until both the threads and the walk are done with it.
  const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
  const std::uint64_t oldest = std::min({nextSecond_, OldestNotWorked(), lent_, queued});
  return slotCount_ - static_cast<std::size_t>(queued - oldest);
}

std::size_t ReadPipeline::Queue(const std::int64_t* offsets, std::size_t count) {
  const std::size_t taken = std::min(count, Room());
  if (taken == 0) return 0;
  std::uint64_t item = queued_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < taken; ++i) SlotOf(item + i).firstOffset = offsets[i];
  queued_.store(item + taken);
  if (workersSleeping_.load() > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    workerWake_.notify_all();
  }
  return taken;
}

void ReadPipeline::DropQueued() {
  if (!Running()) return;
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
    if (Worked(item)) return;
    PauseWhileLooking();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  walkerSleeping_.store(true);
  while (SlotOf(item).worked.load() != item + 1) walkerWake_.wait(lock);
  walkerSleeping_.store(false);
}

void ReadPipeline::WaitUntilQueuedWorked() {
  if (!Running()) return;
  // Room reckons with next_, which a thread moves on after marking its slot worked: wait for that.
  const std::uint64_t queued = queued_.load(std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mutex_);
  walkerSleeping_.store(true);
  while (OldestNotWorked() < queued) walkerWake_.wait(lock);
  walkerSleeping_.store(false);
}

void ReadPipeline::WaitForWork(std::uint64_t item) {
  for (int poll = 0; poll < PollsBeforeSleep; ++poll) {
    if (queued_.load(std::memory_order_acquire) > item || stopping_.load(std::memory_order_relaxed)) return;
    PauseWhileLooking();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  workersSleeping_.fetch_add(1);
  while (queued_.load() <= item && !stopping_.load()) workerWake_.wait(lock);
  workersSleeping_.fetch_sub(1);
}

void ReadPipeline::Work(int worker, int workers) {
  pthread_setname_np(pthread_self(), "kleinweb-reads");
  const auto step = static_cast<std::uint64_t>(workers);
  const bool work = secondWorkOn_;
  for (std::uint64_t item = static_cast<std::uint64_t>(worker);; item += step) {
    WaitForWork(item);
    if (stopping_.load()) return;
    Slot& slot = SlotOf(item);
    slot.firstGot = -1;
    slot.secondOffset = -1;
    slot.secondGot = -1;
    slot.workLength = -1;
    if (item >= dropBelow_.load(std::memory_order_acquire)) {
      int err = 0;
      slot.firstGot = first_->ReadAt(slot.firstOffset, slot.firstBytes.data(), setup_.firstLength, err);
      if (second_ && slot.firstGot == static_cast<std::int64_t>(setup_.firstLength)) {
        const std::string_view bytes(reinterpret_cast<const char*>(slot.firstBytes.data()), setup_.firstLength);
        slot.secondOffset = setup_.secondPlace ? setup_.secondPlace(bytes) : -1;
        if (slot.secondOffset >= 0) {
          slot.secondGot = second_->ReadAt(slot.secondOffset, slot.secondBytes.data(), setup_.secondLength, err);
          std::size_t length = 0;
          if (work && slot.secondGot == static_cast<std::int64_t>(setup_.secondLength) &&
              setup_.secondWork(slot.secondBytes.data(), setup_.secondLength, slot.workBytes.data(),
                                slot.workBytes.size(), length)) {
            slot.workLength = static_cast<std::int64_t>(length);
          }
        }
      }
    }
    slot.worked.store(item + 1);
    next_[worker].store(item + step);
    if (walkerSleeping_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      walkerWake_.notify_one();
    }
  }
}

const unsigned char* ReadPipeline::Serve(Side side, std::int64_t offset, std::size_t n) {
  if (!Running()) return nullptr;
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
  // Items whose first piece was taken have been worked through; dropped ones only once a thread
  // passed them.
  for (std::uint64_t item = nextSecond_; item < nextFirst_; ++item) {
    if (!Worked(item)) continue;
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

const unsigned char* ReadPipeline::TakeWorked(std::int64_t offset, std::size_t& length) {
  if (!Running() || !second_) return nullptr;
  // The item the read of the second piece would be served from, as Serve finds it.
  for (std::uint64_t item = nextSecond_; item < nextFirst_; ++item) {
    if (!Worked(item)) continue;
    const Slot& slot = SlotOf(item);
    if (slot.secondOffset < 0 || slot.secondOffset != offset) continue;
    if (slot.workLength < 0) return nullptr;  // the read itself is still there to be served
    lent_ = item;
    nextSecond_ = item + 1;
    ++servedSecond_;
    length = static_cast<std::size_t>(slot.workLength);
    return slot.workBytes.data();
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

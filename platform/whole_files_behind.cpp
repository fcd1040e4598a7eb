/*
 * Runs a bounded queue between one caller and several threads. Write numbers each file and queues
 * it; Work, the loop of each lane, takes it out and calls WriteNow with the mutex released, so
 * that the disk work of several lanes overlaps. Finish and the destructor both go through
 * EndLanes, whose joins let Finish read the outcome without the mutex.
 */
#include "platform/whole_files_behind.h"

#include <cerrno>
#include <memory>
#include <new>
#include <utility>

#include "platform/background_thread.h"

namespace kleinweb {

WholeFilesBehind::WholeFilesBehind(FileSystem& fs, int lanes, std::size_t heldBytes)
    : fs_(fs), heldBytes_(heldBytes) {
  for (int lane = 0; lane < lanes; ++lane) {
    std::thread thread;
    // The lanes already started carry on; with none, Write does the work.
    if (!StartWithSignalsBlocked(thread, [this] { Work(); })) break;
    lanes_.push_back(std::move(thread));
  }
}

WholeFilesBehind::~WholeFilesBehind() { EndLanes(); }

// Straight through the file system, without a byte file's buffer: the bytes are whole already, and a
// buffer for each of thousands of small files would cost more than their writes.
Status WholeFilesBehind::WriteNow(const File& file) {
  std::unique_ptr<RawFile> out;
  Status created = fs_.Create(file.path, true, 0666, out);
  if (!out) return (created.IsOk() ? Status::System(EIO) : std::move(created)).At(file.path, "Anlegen");
  if (!file.bytes.empty()) {
    std::size_t put = 0;
    Status written = out->WriteAt(0, file.bytes.data(), file.bytes.size(), put);
    if (!written.IsOk()) return std::move(written).At(file.path, "Schreiben");
    if (put < file.bytes.size()) return Status::ShortWrite().At(file.path, "Schreiben");
  }
  if (Status closed = out->Close(); !closed.IsOk()) return std::move(closed).At(file.path, "Schlie\u00dfen");
  return Status();
}

Status WholeFilesBehind::Write(std::string path, std::string bytes) {
  File file{handed_++, std::move(path), std::move(bytes)};
  if (lanes_.empty()) {
    if (failure_.IsOk()) failure_ = WriteNow(file);
    return failure_;
  }
  std::unique_lock lock(mutex_);
  // The bound is tested before the file is added: with 4 MiB allowed and 3 waiting, a 2 MiB file
  // still enters, making 5.
  room_.wait(lock, [this] {
    return queuedBytes_ < heldBytes_ || queue_.empty() || !failure_.IsOk() || outOfMemory_;
  });
  if (outOfMemory_) {
    // EndLanes locks the same mutex, so it must be free first.
    lock.unlock();
    EndLanes();
    std::rethrow_exception(outOfMemory_);
  }
  if (!failure_.IsOk()) return failure_;
  queuedBytes_ += file.bytes.size();
  queue_.push_back(std::move(file));
  filesOrEnd_.notify_one();
  return Status();
}

void WholeFilesBehind::EndLanes() {
  if (lanes_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that no lane misses it between testing its condition and going to
    // sleep.
    ending_ = true;
  }
  filesOrEnd_.notify_all();
  for (std::thread& lane : lanes_) lane.join();
  lanes_.clear();
}

Status WholeFilesBehind::Finish() {
  EndLanes();
  if (outOfMemory_) std::rethrow_exception(outOfMemory_);
  return failure_;
}

void WholeFilesBehind::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    filesOrEnd_.wait(lock, [this] { return !queue_.empty() || ending_; });
    // The end flag alone stops no lane: the queue is emptied first.
    if (queue_.empty()) return;
    File file = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= file.bytes.size();
    room_.notify_one();
    // Left out only behind a failure kept; a file before it may still fail and take its place.
    if (outOfMemory_) continue;
    if (failure_.IsOk() || file.number < failed_) {
      lock.unlock();
      Status written;
      try {
        written = WriteNow(file);
      } catch (const std::bad_alloc&) {
        lock.lock();
        if (!outOfMemory_) outOfMemory_ = std::current_exception();
        room_.notify_one();
        continue;
      }
      lock.lock();
      // Asked again, since another lane may have kept a failure meanwhile: with file 7 kept, a
      // failing 5 replaces it, a failing 9 does not.
      if (!written.IsOk() && (failure_.IsOk() || file.number < failed_)) {
        failure_ = std::move(written);
        failed_ = file.number;
        room_.notify_one();
      }
    }
  }
}

}  // namespace kleinweb

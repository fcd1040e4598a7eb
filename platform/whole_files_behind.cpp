#include "platform/whole_files_behind.h"

#include <utility>

#include "platform/background_thread.h"
#include "platform/byte_file.h"

namespace kleinweb {

WholeFilesBehind::WholeFilesBehind(FileSystem& fs, bool ownThread, std::size_t heldBytes)
    : fs_(fs), heldBytes_(heldBytes) {
  if (ownThread) StartWithSignalsBlocked(thread_, [this] { Work(); });
}

WholeFilesBehind::~WholeFilesBehind() { Finish(); }

Status WholeFilesBehind::WriteNow(const File& file) {
  ByteFile out;
  out.ReportFailuresTo(nullptr);
  if (Status created = out.Create(fs_, file.path, true); !created.IsOk()) return created;
  if (Status written = out.Write(file.bytes.data(), file.bytes.size()); !written.IsOk())
    return std::move(written).At(file.path, "Schreiben");
  if (Status closed = out.Close(); !closed.IsOk()) return std::move(closed).At(file.path, "Schlie\u00dfen");
  return Status();
}

Status WholeFilesBehind::Write(std::string path, std::string bytes) {
  if (!thread_.joinable()) {
    if (failure_.IsOk()) failure_ = WriteNow({std::move(path), std::move(bytes)});
    return failure_;
  }
  std::unique_lock lock(mutex_);
  roomOrDone_.wait(lock, [this] { return queuedBytes_ < heldBytes_ || queue_.empty() || !failure_.IsOk(); });
  if (!failure_.IsOk()) return failure_;
  queuedBytes_ += bytes.size();
  queue_.push_back({std::move(path), std::move(bytes)});
  filesOrEnd_.notify_one();
  return Status();
}

Status WholeFilesBehind::Finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    filesOrEnd_.notify_one();
    thread_.join();
  }
  return failure_;
}

void WholeFilesBehind::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    filesOrEnd_.wait(lock, [this] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;
    File file = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= file.bytes.size();
    if (failure_.IsOk()) {
      lock.unlock();
      Status written = WriteNow(file);
      lock.lock();
      if (!written.IsOk()) failure_ = std::move(written);
    }
    roomOrDone_.notify_one();
  }
}

}  // namespace kleinweb

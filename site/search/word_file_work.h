// An issue's word file worked out beside the walk: the calls of WordFileWriter recorded in batches and
// done by a BatchWorker (platform/batch_worker.h), on a thread of its own where the process has a
// processor to spare. The walk takes the word file's bytes back in order, as they are done, and writes
// them itself: the bytes are those WordFileWriter writes when called in the walk's order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/batch_worker.h"
#include "site/search/search_words.h"

namespace kleinweb {

class WordFileWork {
 public:
  // The input a batch collects before it is handed over; a memo piece may take it past that.
  static constexpr std::size_t BatchBytes = 128 * 1024;

  explicit WordFileWork(bool ownThread);
  bool HasOwnThread() const { return worker_.HasOwnThread(); }

  // As WordFileWriter's calls of the same names; an issue's word file from Head to End.
  void Head(std::string_view year, std::string_view month, std::string_view shown);
  void BeginEntry(const SearchAdFacts& facts);  // its memoPlain unused
  void AppendMemoPiece(std::string_view latin1);
  void EndEntry();
  void End();

  // The word file's bytes done by now and not yet taken: the caller writes them and clears the text.
  std::string& Done();
  // Waits for the word file's last bytes (after End) and returns every byte not yet taken, as Done.
  std::string& Finish();

 private:
  void HandOverWhenFull();

  std::string done_;
  // The worker's own, touched only by the work on a batch.
  WordFileWriter writer_;
  SearchAdFacts facts_;
  // Last, so that its thread is joined before what the work touches goes.
  BatchWorker worker_;
};

// Whether the words of a conversion get a thread of their own: where the process may use two
// processors and one of the machine's is idle now.
bool WordWorkPaysOwnThread();

}  // namespace kleinweb

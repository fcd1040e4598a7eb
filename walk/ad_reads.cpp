#include "walk/ad_reads.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "index/index_file.h"
#include "index/index_peek.h"
#include "platform/background_thread.h"
#include "platform/reads_ahead.h"
#include "table/memo_file.h"
#include "walk/record_fields.h"

namespace kleinweb {

namespace {
constexpr std::size_t BatchItems = 64;
}  // namespace

// The threads' reads and the records queued for them, in key order, with where the look-ahead through
// the index stands.
struct AdReadsAhead {
  ReadsAhead reads;
  IndexPeek peek;
  std::array<std::int32_t, ReadsAhead::BatchCount * BatchItems> records{};
  std::size_t first = 0;  // the oldest queued record not moved to yet
  std::size_t count = 0;
  bool ended = false;  // the look-ahead met the end of the index or a record it cannot read
};

void AdReadsAheadDeleter::operator()(AdReadsAhead* reads) const { delete reads; }

namespace {

// The look-ahead follows the walk as long as each record the walk moves to is the oldest one queued.
// Otherwise whatever was queued is of no use: it is dropped, and the look-ahead starts anew behind the
// record the walk is at.
void FollowWalk(AdSource& source, std::int32_t record) {
  AdReadsAhead& queue = *source.adReads;
  if (queue.count > 0 && queue.records[queue.first] == record) {
    queue.first = (queue.first + 1) % queue.records.size();
    --queue.count;
  } else {
    queue.reads.Drop();
    queue.first = queue.count = 0;
    queue.ended = false;
    IndexPeekStart(source.keyIndex, queue.peek);
  }

  const DbfTable& table = source.issueTable;
  std::array<std::int32_t, BatchItems> records;
  std::array<std::int64_t, BatchItems> offsets;
  while (!queue.ended && queue.reads.CanQueue()) {
    const int found =
        IndexPeekRecords(source.keyIndex, queue.peek, records.data(), static_cast<int>(records.size()));
    std::size_t count = 0;
    for (; count < static_cast<std::size_t>(found); ++count) {
      // A record the walk cannot read (outside the table, at no valid position) ends the look-ahead;
      // the walk reads it itself, and the look-ahead starts anew there.
      const std::int32_t at = records[count];
      if (at < 1 || at > table.recordCount || RecordFieldsOffset(table, at) < 0) break;
      offsets[count] = RecordFieldsOffset(table, at);
    }
    if (count < static_cast<std::size_t>(found) || found == 0) queue.ended = true;
    if (count == 0 || !queue.reads.Queue(offsets.data(), count)) break;
    for (std::size_t i = 0; i < count; ++i) {
      queue.records[(queue.first + queue.count) % queue.records.size()] = records[i];
      ++queue.count;
    }
  }
}

// Whether the memo file is in memory: pieces at a few places across it all read without waiting for
// the device. A file the system does not say that for counts as in memory.
bool MemosAtHand(FileSystem& fs, const std::string& path) {
  constexpr int Places = 8;
  constexpr std::size_t Piece = 512;
  std::unique_ptr<RawFile> file;
  if (!fs.Open(path, OpenMode::Read, file).IsOk()) return true;
  std::int64_t size = -1;
  file->Size(size);
  unsigned char bytes[Piece];
  bool atHand = true;
  for (int place = 0; place < Places && atHand && size > 0; ++place) {
    const std::int64_t offset = size / Places * place;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(Piece, size - offset));
    std::size_t got = 0;
    atHand = file->ReadAtHand(offset, bytes, n, got).IsOk() && got == n;
  }
  file->Close();
  return atHand;
}

}  // namespace

void StartAdReads(AdSource& source, MemoState& memo) {
  if (source.adReads) StopAdReads(source, memo);
  DbfTable& table = source.issueTable;
  // A thread pays only where it has a processor of its own: the process may use two, and one of the
  // machine's is idle (several conversions side by side on every processor leave none, and a thread of
  // each would only add to the CPU time per issue). Without one, batches still pay where the memo file
  // is not in memory: the walking thread reads them itself, each batch's pieces fetched side by side.
  // Only real files: the reads ahead go through descriptors of their own, which the test file systems
  // (counting or failing operations in order) must not see. The memo file is the table's neighbour, in
  // the file system the table was opened from.
  if (!source.readsAhead || table.files == nullptr || !table.files->IsHostDisk()) return;
  FileSystem& fs = *table.files;
  if (!table.tableFile.IsOpen() || table.recordBuffer.empty() || table.recordCount < 2) return;
  // Where the process may use three processors or more, a second thread joins when the first falls
  // behind the walk: at a million ads one alone reads more slowly than the walk works through the
  // batches, at 100,000 it keeps up.
  const int processors = ProcessorsAvailable();
  const int threads = processors < 2 || !ProcessorIdleNow() ? 0 : processors < 3 ? 1 : ReadsAhead::MostThreads;
  if (threads == 0 && (!memo.memoFile.IsOpen() || MemosAtHand(fs, memo.memoFile.Path()))) return;

  ReadsAhead::Setup setup;
  setup.firstPath = table.tableFile.Path();
  setup.firstLength = table.recordBuffer.size();
  setup.batchItems = BatchItems;
  setup.threads = threads;
  const int memoField = MemoFieldNumber(table);
  if (memo.memoFile.IsOpen() && memoField > 0) {
    const FieldDescriptor& field = table.fields[static_cast<std::size_t>(memoField - 1)];
    if (static_cast<std::size_t>(field.offset) + field.length <= setup.firstLength) {
      setup.secondPath = memo.memoFile.Path();
      setup.secondLength = MemoFirstRead;
      const std::size_t at = field.offset, length = field.length;
      const std::int64_t dataStart = table.dataStart, recordLength = table.recordLength;
      const MemoSpans* spans = &memo.memoSpans;
      // The memo's first read, as ConvertMemo makes it for the record at that place.
      setup.secondPlace = [at, length, dataStart, recordLength, spans](std::int64_t place, std::string_view bytes) {
        ReadsAhead::SecondPiece piece;
        const std::int64_t offset = MemoOffsetOfField(bytes.substr(at, length));
        if (offset <= 0) return piece;  // 0: no memo, nothing to read
        piece.offset = offset;
        const std::int64_t record = recordLength > 0 ? (place - dataStart) / recordLength + 1 : 0;
        piece.length = spans->FirstRead(static_cast<std::int32_t>(record));
        return piece;
      };
    }
  }
  // Reading threads work out the fields of each record they serve too, as ReadAdFields would from the
  // record's bytes, so that the walk only copies them. The layout and the spans stay as they are while
  // the threads run.
  if (threads > 0) {
    const AdFieldPlaces places = AdFieldPlacesOf(table);
    const std::int64_t dataStart = table.dataStart, recordLength = table.recordLength;
    const MemoSpans* spans = &memo.memoSpans;
    setup.firstWork = [places, dataStart, recordLength, spans](std::int64_t place, std::string_view bytes,
                                                               std::string& packed) {
      const std::int64_t record = recordLength > 0 ? (place - dataStart) / recordLength + 1 : 0;
      PackAdFields(places, bytes, spans->FirstRead(static_cast<std::int32_t>(record)), packed);
    };
  }
  std::unique_ptr<AdReadsAhead, AdReadsAheadDeleter> ahead(new AdReadsAhead);
  if (!ahead->reads.Start(fs, setup)) return;
  source.adReads = std::move(ahead);
  table.tableFile.ServeReadsFrom(&source.adReads->reads.First());
  if (!setup.secondPath.empty()) memo.memoFile.ServeReadsFrom(&source.adReads->reads.Second());
}

std::int32_t MoveToAd(AdSource& source, std::int8_t move) {
  const std::int32_t record = IndexMove(source.keyIndex, move);
  if (source.adReads) FollowWalk(source, record);
  GotoRecord(source.issueTable, record);
  return record;
}

const std::string* ServedAdFields(const AdSource& source) {
  return source.adReads ? source.adReads->reads.ServedWork() : nullptr;
}

void StopAdReads(AdSource& source, MemoState& memo) {
  source.issueTable.tableFile.ServeReadsFrom(nullptr);
  memo.memoFile.ServeReadsFrom(nullptr);
  source.adReads.reset();  // stops and joins the threads
}

}  // namespace kleinweb

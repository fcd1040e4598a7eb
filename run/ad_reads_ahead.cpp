#include "run/ad_reads_ahead.h"

#include <algorithm>
#include <array>

#include "index/index_file.h"
#include "run/memo_text.h"
#include "run/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::size_t MostItems = AdReadsAheadMost;
// Memory for the items' bytes: fewer items when records are long.
constexpr std::size_t ItemBytesBudget = 1 << 20;
// Room for a memo's HTML converted ahead: a first piece's text with its line breaks and escapes; a
// longer HTML is made by the walk itself.
constexpr std::size_t MemoConvertedAheadRoom = MemoFirstRead + MemoFirstRead / 4;

}  // namespace

void StartAdReadsAhead(RunState& run) {
  run.adQueue.first = run.adQueue.count = 0;
  DbfTable& table = run.issueTable;
  // Only real files: the pipeline reads through descriptors of its own on another thread, which the
  // test file systems (counting or failing operations in order) must not see.
  if (!run.backgroundIo || &ActiveFileSystem() != &PosixFileSystem()) return;
  if (!table.tableFile.IsOpen() || table.recordBuffer.empty() || table.recordCount < 2) return;

  ReadPipeline::Setup setup;
  setup.firstPath = table.tableFile.Path();
  setup.firstLength = table.recordBuffer.size();
  const int memoField = MemoFieldNumber(table);
  if (run.memoFile.IsOpen() && memoField > 0) {
    const FieldDescriptor& field = table.fields[static_cast<std::size_t>(memoField - 1)];
    if (static_cast<std::size_t>(field.offset) + field.length <= setup.firstLength) {
      setup.secondPath = run.memoFile.Path();
      setup.secondLength = MemoFirstRead;
      const std::size_t at = field.offset, length = field.length;
      setup.secondPlace = [at, length](std::string_view record) -> std::int64_t {
        const std::int32_t offset = MemoOffsetOfField(record.substr(at, length));
        return offset > 0 ? offset : -1;  // 0: no memo, nothing to read
      };
      // A memo that lies whole in its first piece and holds no listing marker is converted ahead too.
      setup.secondWork = ConvertWholeMemo;
      setup.secondWorkRoom = MemoConvertedAheadRoom;
    }
  }
  setup.depth = std::clamp<std::size_t>(
      ItemBytesBudget / (setup.firstLength + setup.secondLength + setup.secondWorkRoom), 4, MostItems);
  if (!run.adReads.Start(setup)) return;
  table.tableFile.ServeReadsFrom(&run.adReads, PipelineSide::First);
  if (!setup.secondPath.empty()) run.memoFile.ServeReadsFrom(&run.adReads, PipelineSide::Second);
}

void QueueAdReadsAhead(RunState& run, std::int32_t record) {
  if (!run.adReads.Running()) return;
  AdReadsQueue& queue = run.adQueue;
  if (queue.count > 0 && queue.records[queue.first] == record) {
    queue.first = (queue.first + 1) % queue.records.size();
    --queue.count;
  } else {
    // Not the record looked ahead to: whatever was queued is of no use, and the look-ahead starts here.
    if (queue.count > 0) run.adReads.DropQueued();
    queue.first = queue.count = 0;
    IndexPeekStart(run.keyIndex, queue.peek);
  }

  const std::size_t room = std::min(run.adReads.Room(), queue.records.size() - queue.count);
  if (room == 0) return;
  std::array<std::int32_t, AdReadsAheadMost> records;
  const int found = IndexPeekRecords(run.keyIndex, queue.peek, records.data(), static_cast<int>(room));
  const DbfTable& table = run.issueTable;
  std::array<std::int64_t, AdReadsAheadMost> offsets;
  std::size_t count = 0;
  for (int i = 0; i < found; ++i) {
    // A record the walk cannot read (outside the table, at no valid position) ends the queue; the
    // walk reads it itself, and the look-ahead starts anew there.
    if (records[i] < 1 || records[i] > table.recordCount) break;
    const std::int32_t offset = RecordFieldsOffset(table, records[i]);
    if (offset < 0) break;
    offsets[count++] = offset;
  }
  const std::size_t queued = run.adReads.Queue(offsets.data(), count);
  for (std::size_t i = 0; i < queued; ++i) {
    queue.records[(queue.first + queue.count) % queue.records.size()] = records[i];
    ++queue.count;
  }
}

void StopAdReadsAhead(RunState& run) {
  run.issueTable.tableFile.ServeReadsFrom(nullptr, PipelineSide::First);
  run.memoFile.ServeReadsFrom(nullptr, PipelineSide::Second);
  run.adReads.Stop();
  run.adQueue.first = run.adQueue.count = 0;
}

}  // namespace kleinweb

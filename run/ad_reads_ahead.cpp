#include "run/ad_reads_ahead.h"

#include <algorithm>
#include <array>

#include "index/index_file.h"
#include "run/memo_text.h"
#include "run/record_fields.h"

namespace kleinweb {

namespace {

// A leaf holds at most (512 - 4) / 12 = 42 entries (keys of one byte): every one of them fits.
constexpr std::size_t MostItems = 64;
// Memory for the items' bytes: fewer items when records are long.
constexpr std::size_t ItemBytesBudget = 1 << 20;

}  // namespace

void StartAdReadsAhead(RunState& run) {
  run.adReadsLeaf = 0;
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
    }
  }
  setup.depth = std::clamp<std::size_t>(ItemBytesBudget / (setup.firstLength + setup.secondLength), 4, MostItems);
  if (!run.adReads.Start(setup)) return;
  table.tableFile.ServeReadsFrom(&run.adReads, PipelineSide::First);
  if (!setup.secondPath.empty()) run.memoFile.ServeReadsFrom(&run.adReads, PipelineSide::Second);
}

void QueueAdReadsAhead(RunState& run) {
  if (!run.adReads.Running()) return;
  std::array<std::int32_t, MostItems> records;
  std::int32_t leaf = 0;
  const int ahead = IndexRecordsAhead(run.keyIndex, records.data(), static_cast<int>(records.size()), leaf);
  if (leaf == 0 || leaf == run.adReadsLeaf) return;
  run.adReadsLeaf = leaf;
  // Whatever the last leaf queued and the walk did not read is of no use now.
  run.adReads.DropQueued();
  const DbfTable& table = run.issueTable;
  std::array<std::int64_t, MostItems> offsets;
  std::size_t count = 0;
  for (int i = 0; i < ahead; ++i) {
    // A record the walk cannot read (outside the table, at no valid position) ends the queue.
    if (records[i] < 1 || records[i] > table.recordCount) break;
    const std::int32_t offset = RecordFieldsOffset(table, records[i]);
    if (offset < 0) break;
    offsets[count++] = offset;
  }
  run.adReads.Queue(offsets.data(), count);
}

void StopAdReadsAhead(RunState& run) {
  run.issueTable.tableFile.ServeReadsFrom(nullptr, PipelineSide::First);
  run.memoFile.ServeReadsFrom(nullptr, PipelineSide::Second);
  run.adReads.Stop();
  run.adReadsLeaf = 0;
}

}  // namespace kleinweb

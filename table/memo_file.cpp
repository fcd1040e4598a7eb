#include "table/memo_file.h"

#include <algorithm>
#include <limits>

#include "platform/status.h"

namespace kleinweb {

std::int32_t MemoOffsetOfBlock(std::int32_t block) {
  const std::int64_t offset = static_cast<std::int64_t>(block) * MemoBlockBytes;
  if (offset < 0 || offset > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(offset);
}

void MemoReader::Start(ByteFile& file, std::int32_t offset, std::size_t firstRead) {
  file.Seek(offset);
  nextRead_ = firstRead;
}

std::size_t MemoReader::ReadPiece(ByteFile& file, unsigned char* buffer, std::size_t room) {
  std::size_t got = 0;
  file.Read(buffer, std::min(nextRead_, room), got);
  if (got == 0) {
    FailureRecord* failures = file.FailuresReportedTo();
    if (failures != nullptr) failures->Note(Status::EndOfFile().At(file.Path(), "Lesen"));
    return 0;
  }
  nextRead_ = std::min(std::max(got * MemoReadGrowth, MemoFirstRead), room);
  return got;
}

}  // namespace kleinweb

/*
 * Fetches a memo in pieces, sizing each read from what the last one got.
 */
#include "table/memo_file.h"

#include <algorithm>

#include "platform/status.h"

namespace kleinweb {

std::size_t MemoReader::ReadPiece(ByteFile& file, unsigned char* buffer, std::size_t room) {
  std::size_t got = 0;
  file.Read(buffer, std::min(nextRead_, room), got);
  if (got == 0) {
    FailureRecord* failures = file.FailuresReportedTo();
    if (failures != nullptr) failures->Note(Status::EndOfFile().At(file.Path(), "Lesen"));
    return 0;
  }
  // A 512-byte piece makes the next read 4096, a 4096-byte one 16384, if room allows.
  nextRead_ = std::min(std::max(got * MemoReadGrowth, MemoFirstRead), room);
  return got;
}

}  // namespace kleinweb

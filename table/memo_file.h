// The memo file (.DBT) of a dBASE III table, read one memo at a time.
//
// The file is a row of 512-byte blocks. Block 0 is the header; every memo starts at the first byte of
// a block of its own, named by the MemoText field of its record (the block number in decimal digits,
// blank or 0 for none), and runs on over the following blocks as far as it needs. Memo text ends at
// byte 26: the first such byte ends the memo, and whatever follows it up to the next memo is not read.
//
// A memo is read in pieces: a first read of a length the caller chooses (what the memo probably
// needs), then reads that grow MemoReadGrowth times, up to the caller's buffer, so that a short memo
// does not drag a large buffer through memory while a long one still needs few reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_file.h"

namespace kleinweb {

inline constexpr std::int32_t MemoBlockBytes = 512;
inline constexpr unsigned char MemoEndByte = 26;
// The first read of a memo whose length is not known, and the longest first read.
inline constexpr std::size_t MemoFirstRead = 4096;
inline constexpr std::size_t MemoReadGrowth = 4;
static_assert(MemoFirstRead % MemoBlockBytes == 0);

// The byte position of memo block `block`, 64 bits wide: every block a MemoText field can name has its
// place, up to 512 x (2^31 - 1), past 2 GiB too. A negative block names no memo: it gives 0, the "no
// memo" position (block 0 is the header). Inline, as Start: both run for every ad's memo.
inline std::int64_t MemoOffsetOfBlock(std::int32_t block) {
  if (block < 0) return 0;
  return static_cast<std::int64_t>(block) * MemoBlockBytes;
}

// Where the reading of one memo stands: the length of its next read.
class MemoReader {
 public:
  // Moves `file` to the memo at byte `offset`; its first read takes `firstRead` bytes.
  void Start(ByteFile& file, std::int64_t offset, std::size_t firstRead) {
    file.Seek(offset);
    nextRead_ = firstRead;
  }
  // Reads the memo's next piece into `buffer` (room for `room` bytes) and returns its length: the first
  // read, then each read MemoReadGrowth times the bytes the one before took, at least MemoFirstRead.
  // 0 when the file delivers no more bytes. A memo ends at its byte 26 before any further byte is
  // taken, so a file that runs out first was cut off inside the memo, or the record points past its
  // end: the run's failure, noted as the memo file's read where the file reports (a read the system
  // refused was noted already).
  std::size_t ReadPiece(ByteFile& file, unsigned char* buffer, std::size_t room);

 private:
  std::size_t nextRead_ = MemoFirstRead;
};

}  // namespace kleinweb

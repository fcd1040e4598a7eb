// A small writer of dBASE III tables (.DBF) and memo files (.DBT), for the sample archive, the issue
// generator, the tests and the fuzz seeds. It writes what the old database application wrote:
//
// .DBF: a 32-byte header (version 0x03, or 0x83 with a memo field; date YY-1900 MM DD; record count,
// u32; header length, u16 = 32 + 32 x fields + 1; record length, u16 = 1 + the field widths; 20 zero
// bytes), one 32-byte descriptor per field (name NUL-padded to 11 bytes, type letter, 4 zero bytes,
// width, decimals, 14 zero bytes), the terminator 0x0D, the records (deletion flag " " or "*", then the
// fields back to back), and the end-of-file byte 0x1A.
//
// .DBT: 512-byte blocks. Block 0 is the header: the number of the next free block (u32) and zeros. A memo
// starts at the first byte of a block, is followed by two bytes 0x1A and padded with zeros to a block
// boundary. The table's memo field (type M, width 10) holds the block number right-aligned in blanks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kleinweb::tools {

struct DbfFieldSpec {
  std::string name;  // stored as given, cut at 10 bytes
  char type = 'C';
  std::uint8_t length = 10;
  std::uint8_t decimals = 0;
};

class DbfWriter {
 public:
  explicit DbfWriter(std::vector<DbfFieldSpec> fields);
  // One value per field, in field order; missing values are blank. Character values are padded with
  // blanks on the right, numeric (N) and memo (M) values on the left; longer values are cut.
  void AddRecord(const std::vector<std::string>& values, bool deleted = false);
  // A record given as its raw field bytes (exactly record length - 1 bytes, no padding applied).
  void AddRawRecord(const std::string& fieldBytes, bool deleted = false);
  void SetDate(int year, int month, int day);
  std::string Bytes() const;
  std::size_t RecordCount() const { return recordCount_; }
  std::uint16_t RecordLength() const;

 private:
  std::vector<DbfFieldSpec> fields_;
  std::string records_;
  std::size_t recordCount_ = 0;
  int year_ = 1997, month_ = 1, day_ = 15;
};

class DbtWriter {
 public:
  DbtWriter();
  // Appends a memo (its text without the end bytes) and returns its block number.
  std::int32_t AddMemo(const std::string& text);
  // The memo field value for a block number, right-aligned in 10 characters.
  static std::string FieldValue(std::int32_t block);
  std::string Bytes() const;

 private:
  std::string bytes_;
};

// The same layouts written straight to a file, record by record and memo by memo, for tables too large
// to hold in memory (the issue generator's million ads). The files are byte for byte what DbfWriter and
// DbtWriter give for the same calls; the record count and the next free block are put into the headers
// by Finish.
class DbfFileWriter {
 public:
  explicit DbfFileWriter(std::vector<DbfFieldSpec> fields);
  ~DbfFileWriter();  // closes an unfinished file without completing it
  DbfFileWriter(const DbfFileWriter&) = delete;
  DbfFileWriter& operator=(const DbfFileWriter&) = delete;

  void SetDate(int year, int month, int day);  // before Finish
  bool Open(const std::string& path);
  void AddRecord(const std::vector<std::string>& values, bool deleted = false);
  void AddRawRecord(std::string_view fieldBytes, bool deleted = false);
  // Writes the end-of-file byte and the final header and closes; false when any write failed.
  bool Finish();
  std::size_t RecordCount() const { return recordCount_; }

 private:
  std::vector<DbfFieldSpec> fields_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::string record_;
  std::size_t recordCount_ = 0;
  int year_ = 1997, month_ = 1, day_ = 15;
  bool failed_ = false;
};

class DbtFileWriter {
 public:
  DbtFileWriter();
  ~DbtFileWriter();
  DbtFileWriter(const DbtFileWriter&) = delete;
  DbtFileWriter& operator=(const DbtFileWriter&) = delete;

  bool Open(const std::string& path);
  // Appends a memo (its text without the end bytes) and returns its block number.
  std::int32_t AddMemo(std::string_view text);
  // Writes the next free block into the header and closes; false when any write failed.
  bool Finish();

 private:
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::uint32_t nextBlock_ = 1;
  bool failed_ = false;
};

// Writes `bytes` to `path`; returns false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace kleinweb::tools

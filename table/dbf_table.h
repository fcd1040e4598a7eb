// Read access to dBASE III tables (.DBF), record by record and field by field.
//
// (The file layout is described at the head of dbf_table.cpp.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"
#include "platform/status.h"
#include "text/short_string.h"

namespace kleinweb {

struct FieldDescriptor {
  ShortString name;           // at most 9 bytes, up to the first NUL
  char type = 0;              // type letter, kept
  std::uint8_t length = 0;    // field width in bytes
  std::uint8_t decimals = 0;  // kept
  std::uint16_t offset = 0;   // position of the first byte in recordBuffer, from 0
};

struct DbfTable {
  std::uint16_t fieldCount = 0;
  std::vector<FieldDescriptor> fields;  // fields[0] is field number 1
  ByteFile tableFile;
  std::string path;  // the host path that was opened
  FileSystem* files = nullptr;  // the file system it was opened from
  std::uint8_t updateYear = 0, updateMonth = 0, updateDay = 0;
  std::int32_t recordCount = 0;
  std::int32_t currentRecord = 0;
  std::uint16_t dataStart = 0;
  std::uint16_t recordLength = 0;
  std::vector<unsigned char> recordBuffer;
  bool modified = false;
  // Changes whenever the fields are read or forgotten (never 0 after the first open): a field number
  // found for one value holds as long as it stays.
  std::uint32_t layoutSerial = 0;
};

// Opens and checks the table (for reading only) from a host path of `fs`: ok, the failure of the open or
// of a read, or DamagedTable with a message (German, UTF-8) saying what is wrong. A refused table stays
// zeroed except for `path` and `files`, and its file is closed. A failed open is not noted as the run's
// failure (the caller reports the table itself); a read the system refuses is, where the table's file
// reports.
Status OpenTable(FileSystem& fs, DbfTable& table, const std::string& fileName);
// Closes the file and releases the buffer. With `modified` set it then writes the system date and
// `recordCount` into the file's header (the only time a table is opened for writing). The close's
// result: NotOpen for a table that is not open.
Status CloseTable(DbfTable& table);
// Reads record n, in or out of range; the read's result (a position outside the file fails).
Status GotoRecord(DbfTable& table, std::int32_t n);
// Where GotoRecord reads record n: the file offset of its first field byte, 64 bits wide, so that every
// record the format can number has its place; a negative one (record 0 or below) reads nothing.
std::int64_t RecordFieldsOffset(const DbfTable& table, std::int32_t n);
// The next record, from the last one back to record 1.
Status SkipRecord(DbfTable& table);
// 0 and the field's number (from 1) in `number`, or -2 when no field has that name. The first field
// with exactly that name wins; without one, the first whose name differs only in ASCII letter case.
int FindField(const DbfTable& table, std::string_view name, int& number);
// The field's raw bytes in the current record (the name is cut to 10 characters); empty for an
// unknown name or a record past recordCount.
ShortString FieldText(const DbfTable& table, std::string_view name);
// The same bytes without a copy; valid until the next record is read.
std::string_view FieldBytes(const DbfTable& table, std::string_view name);
// The number FieldBytes reads a name's field by (the name cut to 10 characters, then FindField), or 0
// when no field has that name.
int FieldNumberOf(const DbfTable& table, std::string_view name);
// The names of `wanted` that FieldNumberOf finds no field for, in the order given.
std::vector<std::string_view> MissingFields(const DbfTable& table, std::span<const std::string_view> wanted);
// FieldBytes by that number: the same bytes FieldBytes gives for the name, empty for 0. Inline: the
// walk reads a dozen fields of every ad this way.
inline std::string_view FieldBytesOfNumber(const DbfTable& table, int number) {
  if (table.currentRecord > table.recordCount) return {};
  if (number < 1 || number > static_cast<int>(table.fields.size())) return {};
  const FieldDescriptor& field = table.fields[static_cast<std::size_t>(number - 1)];
  // After CloseTable the buffer is gone while the descriptors remain.
  if (static_cast<std::size_t>(field.offset) + field.length > table.recordBuffer.size()) return {};
  return {reinterpret_cast<const char*>(table.recordBuffer.data()) + field.offset, field.length};
}

}  // namespace kleinweb

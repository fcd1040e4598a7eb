// Reading dBASE III tables.
//
// The table file (all integers little-endian):
//
//   Header, 32 bytes at offset 0
//   offset  width  content
//        0      1  version byte (not looked at)
//        1      1  year of the last update minus 1900
//        2      1  month of the last update
//        3      1  day of the last update
//        4      4  number of records, unsigned; at most 2^31 - 1 are taken (records are numbered
//                  with 32-bit signed numbers, in the table and in the index), a larger count is refused
//        8      2  header length: the file offset of record 1
//       10      2  record length, deletion flag included
//       12     20  not interpreted; kept when the header is rewritten
//
//   Field descriptors, 32 bytes each, from offset 32 on; their number is (header length - 33) div 32
//   offset  width  content
//        0     11  field name, NUL padded; only the bytes before the first NUL, at most 9, are kept
//       11      1  type letter
//       12      4  not interpreted
//       16      1  field length in bytes
//       17      1  number of decimals
//       18     14  not interpreted
//
//   After the descriptors a terminator byte 0x0D (never read), then the records: record n (from 1)
//   starts at header length + (n - 1) x record length with its deletion flag (" " or "*"), followed by
//   the fields in descriptor order, back to back. The file usually ends with 0x1A behind the last record;
//   a file that ends right after the last record is sound too.
//
// A record is read as the record-length bytes from header length + 1 on, so the record buffer holds the
// record without its deletion flag and then one more byte (the next record's flag, or 0x1A). Deleted
// records are handed out like any other.
//
// Input tables are opened for reading only; only CloseTable's header rewrite, when `modified` is set,
// opens the file for writing, at that moment.
#include "table/dbf_table.h"

#include <cerrno>
#include <cstddef>
#include <limits>

#include "platform/local_date.h"

namespace kleinweb {

namespace {

constexpr std::size_t HeaderSize = 32;
constexpr std::size_t HeaderYearAt = 1;
constexpr std::size_t HeaderMonthAt = 2;
constexpr std::size_t HeaderDayAt = 3;
constexpr std::size_t HeaderRecordCountAt = 4;
constexpr std::size_t HeaderLengthAt = 8;
constexpr std::size_t HeaderRecordLengthAt = 10;

constexpr std::size_t DescriptorSize = 32;
constexpr std::size_t DescriptorNameAt = 0;
constexpr std::size_t DescriptorNameBytesKept = 9;
constexpr std::size_t DescriptorTypeAt = 11;
constexpr std::size_t DescriptorLengthAt = 16;
constexpr std::size_t DescriptorDecimalsAt = 17;

// The 32-byte header plus the terminator byte: the shortest header of a table without fields.
constexpr std::uint16_t MinimumHeaderLength = HeaderSize + 1;
// A header this long would put record 1's first field byte at 65536, past what dataStart holds.
constexpr std::uint16_t HeaderLengthTooLong = 0xFFFF;
// Lookup names are cut to this many characters; stored names have at most 9, so 10 never match.
constexpr std::size_t LookupNameLimit = 10;

std::uint16_t ReadU16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void PutU32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Closes the file without making the close the run's failure: a read-only table has nothing to lose.
void CloseQuietly(ByteFile& file) {
  if (!file.IsOpen()) return;
  FailureRecord* const failures = file.FailuresReportedTo();
  file.ReportFailuresTo(nullptr);
  file.Close();
  file.ReportFailuresTo(failures);
}

void ZeroTable(DbfTable& table) {
  CloseQuietly(table.tableFile);
  table.fieldCount = 0;
  table.fields.clear();
  if (++table.layoutSerial == 0) table.layoutSerial = 1;
  table.path.clear();
  table.updateYear = table.updateMonth = table.updateDay = 0;
  table.recordCount = 0;
  table.currentRecord = 0;
  table.dataStart = 0;
  table.recordLength = 0;
  std::vector<unsigned char>().swap(table.recordBuffer);
  table.modified = false;
}

// Leaves the table zeroed (but for its path) and returns `why`.
Status Refuse(DbfTable& table, Status why) {
  std::string path = std::move(table.path);
  ZeroTable(table);
  table.path = std::move(path);
  return why;
}

Status RefuseDamaged(DbfTable& table, std::string damage) {
  return Refuse(table, Status::DamagedTable(std::move(damage)).At(table.path, "Lesen"));
}

}  // namespace

// The file offset of record n's first field byte: at most 65,535 + (2^31 - 2) x 65,535, far inside 64
// bits, for every record number.
std::int64_t RecordFieldsOffset(const DbfTable& table, std::int32_t n) {
  return static_cast<std::int64_t>(table.dataStart) +
         (static_cast<std::int64_t>(n) - 1) * static_cast<std::int64_t>(table.recordLength);
}

namespace {

// Reads record n into the buffer; `got` tells how many bytes were read. A negative position reads
// nothing and fails the seek; the buffer keeps what it held.
Status ReadRecord(DbfTable& table, std::int32_t n, std::size_t& got) {
  table.currentRecord = n;
  got = 0;
  if (Status moved = table.tableFile.Seek(RecordFieldsOffset(table, n)); !moved.IsOk()) return moved;
  return table.tableFile.Read(table.recordBuffer.data(), table.recordBuffer.size(), got);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Puts the system date and the record count into the header in the file.
void RewriteHeader(const DbfTable& table) {
  ByteFile file;
  file.ReportFailuresTo(table.tableFile.FailuresReportedTo());
  if (table.files == nullptr || !file.Open(*table.files, table.path, OpenMode::ReadWrite).IsOk()) return;
  unsigned char header[HeaderSize];
  std::size_t got = 0;
  if (file.Read(header, HeaderSize, got); got == HeaderSize) {
    const LocalDate today = TodayLocal();
    header[HeaderYearAt] = static_cast<unsigned char>(today.year - 1900);  // the year counts from 1900
    header[HeaderMonthAt] = static_cast<unsigned char>(today.month);
    header[HeaderDayAt] = static_cast<unsigned char>(today.day);
    PutU32(header + HeaderRecordCountAt, static_cast<std::uint32_t>(table.recordCount));
    file.Seek(0);
    file.Write(header, HeaderSize);
  }
  file.Close();
}

}  // namespace

Status OpenTable(FileSystem& fs, DbfTable& table, const std::string& fileName) {
  ZeroTable(table);
  table.path = fileName;
  table.files = &fs;

  // A table that cannot be opened is reported by the caller, which names it; the open is therefore
  // not noted as the run's failure. Reads the system refuses later are.
  FailureRecord* const failures = table.tableFile.FailuresReportedTo();
  table.tableFile.ReportFailuresTo(nullptr);
  Status opened = table.tableFile.Open(fs, fileName, OpenMode::Read);
  table.tableFile.ReportFailuresTo(failures);
  if (!opened.IsOk()) return Refuse(table, std::move(opened));

  std::int64_t fileSize = -1;
  if (Status sized = table.tableFile.Size(fileSize); !sized.IsOk()) return Refuse(table, std::move(sized));
  if (fileSize < static_cast<std::int64_t>(HeaderSize)) return RefuseDamaged(table, "Kopf zu kurz");

  unsigned char header[HeaderSize];
  std::size_t headerGot = 0;
  if (Status read = table.tableFile.Read(header, HeaderSize, headerGot); !read.IsOk()) {
    if (read.IsEndOfFile()) return RefuseDamaged(table, "Kopf zu kurz");
    return Refuse(table, std::move(read));
  }
  std::uint16_t headerLength = ReadU16(header + HeaderLengthAt);
  table.updateYear = header[HeaderYearAt];
  table.updateMonth = header[HeaderMonthAt];
  table.updateDay = header[HeaderDayAt];
  table.recordCount = static_cast<std::int32_t>(ReadU32(header + HeaderRecordCountAt));
  table.recordLength = ReadU16(header + HeaderRecordLengthAt);

  if (headerLength < MinimumHeaderLength) return RefuseDamaged(table, "Kopflänge unter 33");
  if (headerLength == HeaderLengthTooLong) return RefuseDamaged(table, "Kopflänge zu groß");
  if (headerLength > fileSize) return RefuseDamaged(table, "Kopflänge hinter dem Dateiende");
  if (table.recordLength == 0) return RefuseDamaged(table, "Satzlänge 0");
  if (table.recordCount < 0) {
    return RefuseDamaged(table, "Satzzahl " + std::to_string(ReadU32(header + HeaderRecordCountAt)) +
                                    " gr\u00F6\u00DFer, als das Format erlaubt (h\u00F6chstens " +
                                    std::to_string(std::numeric_limits<std::int32_t>::max()) + ")");
  }
  std::int64_t recordsEnd = static_cast<std::int64_t>(headerLength) +
                            static_cast<std::int64_t>(table.recordCount) * table.recordLength;
  if (recordsEnd > fileSize) {
    return RefuseDamaged(table, "Datei kürzer als ihre " + std::to_string(table.recordCount) + " Sätze");
  }

  table.fieldCount = static_cast<std::uint16_t>((headerLength - MinimumHeaderLength) / DescriptorSize);
  table.dataStart = static_cast<std::uint16_t>(headerLength + 1);

  // The descriptors lie inside the header, which lies inside the file: these reads are complete
  // unless the system refuses them.
  table.fields.resize(table.fieldCount);
  // Field bytes end before the buffer's last byte, which belongs to the next record.
  const std::uint32_t fieldBytesInRecord = table.recordLength - 1u;
  std::uint32_t offset = 0;
  for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
    unsigned char descriptor[DescriptorSize];
    std::size_t got = 0;
    if (Status read = table.tableFile.Read(descriptor, DescriptorSize, got); !read.IsOk()) {
      return Refuse(table, std::move(read));
    }
    FieldDescriptor& field = table.fields[i];
    std::size_t nameLength = 0;
    while (nameLength < DescriptorNameBytesKept && descriptor[DescriptorNameAt + nameLength] != 0) ++nameLength;
    field.name.assign(reinterpret_cast<const char*>(descriptor + DescriptorNameAt), nameLength);
    field.type = static_cast<char>(descriptor[DescriptorTypeAt]);
    field.length = descriptor[DescriptorLengthAt];
    field.decimals = descriptor[DescriptorDecimalsAt];
    if (offset + field.length > fieldBytesInRecord) {
      return RefuseDamaged(table, "Satzlänge " + std::to_string(table.recordLength) + " zu kurz für Feld " +
                                      std::to_string(i + 1));
    }
    field.offset = static_cast<std::uint16_t>(offset);
    offset += field.length;
  }

  table.modified = false;
  table.recordBuffer.assign(table.recordLength, 0);
  if (table.recordCount > 0) {
    std::size_t got = 0;
    Status read = ReadRecord(table, 1, got);
    // Only the byte behind the fields can be missing (a file without 0x1A after a single record).
    bool fieldsComplete = got + 1 >= table.recordBuffer.size();
    if (!read.IsOk() && !(read.IsEndOfFile() && fieldsComplete)) return Refuse(table, std::move(read));
  }
  table.currentRecord = 1;
  return Status();
}

Status CloseTable(DbfTable& table) {
  bool rewrite = table.modified && table.tableFile.IsOpen();
  Status closed = table.tableFile.Close();  // NotOpen for a table that never opened
  if (rewrite) RewriteHeader(table);
  std::vector<unsigned char>().swap(table.recordBuffer);
  return closed;
}

Status GotoRecord(DbfTable& table, std::int32_t n) {
  std::size_t got = 0;
  return ReadRecord(table, n, got);
}

Status SkipRecord(DbfTable& table) {
  return GotoRecord(table, table.currentRecord >= table.recordCount ? 1 : table.currentRecord + 1);
}

int FindField(const DbfTable& table, std::string_view name, int& number) {
  for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
    if (table.fields[i].name == name) {
      number = i + 1;
      return 0;
    }
  }
  // Most dBASE tools store names in upper case: a table once saved by one still converts.
  for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
    if (EqualIgnoringAsciiCase(table.fields[i].name, name)) {
      number = i + 1;
      return 0;
    }
  }
  return -2;
}

std::string_view FieldBytes(const DbfTable& table, std::string_view name) {
  if (table.currentRecord > table.recordCount) return {};
  return FieldBytesOfNumber(table, FieldNumberOf(table, name));
}

int FieldNumberOf(const DbfTable& table, std::string_view name) {
  int number = 0;
  if (FindField(table, name.substr(0, LookupNameLimit), number) != 0) return 0;
  return number;
}

std::vector<std::string_view> MissingFields(const DbfTable& table, std::span<const std::string_view> wanted) {
  std::vector<std::string_view> missing;
  for (std::string_view name : wanted) {
    if (FieldNumberOf(table, name) == 0) missing.push_back(name);
  }
  return missing;
}

ShortString FieldText(const DbfTable& table, std::string_view name) {
  return ShortString(FieldBytes(table, name));
}

}  // namespace kleinweb

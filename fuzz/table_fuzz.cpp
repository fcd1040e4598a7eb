// The table reader on arbitrary file bytes: it either refuses the file as damaged, or every record and
// every field it hands out are exactly the bytes the file holds at their place.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/status.h"
#include "table/dbf_table.h"
#include "testing/memory_files.h"

namespace kleinweb::fuzz {

namespace {

// Header bytes the check reads on its own, to compare with what the reader made of them.
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t DescriptorSize = 32;
constexpr std::size_t RecordCountAt = 4, HeaderLengthAt = 8, RecordLengthAt = 10, FieldLengthAt = 16;
constexpr std::int32_t MaxRecordsVisited = 2000;

std::uint32_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Whether the file is sound by the reader's rules: a 32-byte header, a header length of 33 or more
// within the file, records long enough for their fields, and no more records than the file holds.
bool LooksSound(const std::string& bytes) {
  if (bytes.size() < HeaderSize) return false;
  std::uint32_t headerLength = U16(bytes, HeaderLengthAt);
  std::uint32_t recordLength = U16(bytes, RecordLengthAt);
  auto count = static_cast<std::int32_t>(U32(bytes, RecordCountAt));
  if (headerLength < HeaderSize + 1 || headerLength > bytes.size()) return false;
  if (recordLength == 0) return false;
  std::uint32_t fieldCount = (headerLength - HeaderSize - 1) / DescriptorSize;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    sum += static_cast<std::uint8_t>(bytes[HeaderSize + i * DescriptorSize + FieldLengthAt]);
  }
  if (sum + 1 > recordLength) return false;
  if (count < 0) return false;
  return headerLength + static_cast<std::uint64_t>(count) * recordLength <= bytes.size();
}

}  // namespace

int TableOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryFileSystem memory;
  memory.PutFile("t.dbf", bytes);

  DbfTable table;
  const Status result = OpenTable(memory, table, "t.dbf");
  bool sound = LooksSound(bytes);
  if (!result.IsOk()) {
    FUZZ_CHECK(!sound);
    FUZZ_CHECK(result.Kind() == StatusKind::DamagedTable);
    FUZZ_CHECK(!result.Message().empty());
    FUZZ_CHECK(table.fieldCount == 0 && table.fields.empty() && table.recordCount == 0);
    FUZZ_CHECK(FieldText(table, "AktAnzNr").empty());
    GotoRecord(table, 1);
    SkipRecord(table);
    FUZZ_CHECK(FieldText(table, "AktAnzNr").empty());
    CloseTable(table);
    return 0;
  }

  FUZZ_CHECK(sound);
  const std::uint32_t headerLength = U16(bytes, HeaderLengthAt);
  FUZZ_CHECK(table.fieldCount == table.fields.size());
  FUZZ_CHECK(table.fieldCount == (headerLength - HeaderSize - 1) / DescriptorSize);
  FUZZ_CHECK(table.recordLength == U16(bytes, RecordLengthAt));
  FUZZ_CHECK(table.recordCount == static_cast<std::int32_t>(U32(bytes, RecordCountAt)));
  FUZZ_CHECK(table.dataStart == headerLength + 1);
  FUZZ_CHECK(table.currentRecord == 1);
  FUZZ_CHECK(table.recordBuffer.size() == table.recordLength);
  std::uint32_t offset = 0;
  for (const FieldDescriptor& field : table.fields) {
    FUZZ_CHECK(field.offset == offset);
    FUZZ_CHECK(field.name.size() <= 9);
    FUZZ_CHECK(field.name.find('\0') == std::string::npos);
    offset += field.length;
    FUZZ_CHECK(offset + 1 <= table.recordLength);
  }

  // Every field of every record (the first ones, for a huge table) is the file's bytes at its place.
  const std::int32_t visited = table.recordCount < MaxRecordsVisited ? table.recordCount : MaxRecordsVisited;
  for (std::int32_t n = 1; n <= visited; ++n) {
    if (n == 1 || n % 2 == 0) GotoRecord(table, n);
    else SkipRecord(table);
    FUZZ_CHECK(table.currentRecord == n);
    std::size_t recordStart = headerLength + static_cast<std::size_t>(n - 1) * table.recordLength;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      const FieldDescriptor& field = table.fields[i];
      // The first field of a name is the one found.
      std::size_t first = 0;
      while (table.fields[first].name != field.name) ++first;
      const FieldDescriptor& found = table.fields[first];
      ShortString text = FieldText(table, field.name);
      FUZZ_CHECK(text == FieldBytes(table, field.name));
      FUZZ_CHECK(text.size() == found.length);
      FUZZ_CHECK(text == bytes.substr(recordStart + 1 + found.offset, found.length));
    }
  }
  if (table.recordCount > 0) {
    GotoRecord(table, table.recordCount);
    SkipRecord(table);  // wraps from the last record to the first
    FUZZ_CHECK(table.currentRecord == 1);
    GotoRecord(table, table.recordCount + 1);
    for (const FieldDescriptor& field : table.fields) FUZZ_CHECK(FieldText(table, field.name).empty());
  }
  FUZZ_CHECK(FieldText(table, "NoSuchFieldName").empty());
  CloseTable(table);
  // The reader never writes a table.
  FUZZ_CHECK(memory.FileBytes("t.dbf") == bytes);
  return 0;
}

}  // namespace kleinweb::fuzz

#ifndef KLEINWEB_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kleinweb::fuzz::TableOneInput(data, size);
}
#endif

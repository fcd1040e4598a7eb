/*
 * Builds dBASE tables and memo files, either as strings in memory or straight into a file. Both
 * table writers share the functions that lay out the header and the record fields, so their
 * layouts agree. The file writers must be opened first, then fed, then finished: counts are known
 * only at the end, so finishing goes back to the start of the file and overwrites the provisional
 * header. A failed write is remembered in a flag and reported by the finishing call, not by the
 * adding calls.
 */
#include "tools/dbase_writer.h"

#include <cstdio>
#include <string_view>

namespace kleinweb::tools {

namespace {
// Low byte first, whatever the byte order of the machine: 129 is stored as 0x81 0x00. The two
// bytes must already exist in `out`.
void PutU16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutU32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::size_t kTableHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kRecordCountAt = 4;
constexpr char kTableEnd = '\x1A';
constexpr std::size_t kMemoBlockSize = 512;
constexpr char kMemoEnd[] = "\x1A\x1A";
constexpr std::size_t kMemoEndLength = 2;
// A large stdio buffer: the generator writes a gigabyte of memos in small pieces.
constexpr std::size_t kFileBufferSize = 1 << 20;

// The header and field descriptors of a table, with its terminator byte 0x0D.
std::string HeaderBytes(const std::vector<DbfFieldSpec>& fields, std::size_t recordCount, int year, int month,
                        int day) {
  bool hasMemo = false;
  // Starts at 1 for the deletion flag in front of the fields. Widths 4, 30 and 40 give a record
  // length of 75 and a header length of 32 + 3 * 32 + 1 = 129.
  std::uint32_t recordLength = 1;
  for (const auto& field : fields) {
    hasMemo = hasMemo || field.type == 'M';
    recordLength += field.length;
  }
  std::size_t headerLength = kTableHeaderSize + kDescriptorSize * fields.size() + 1;
  // The zero fill supplies the reserved bytes and the padding behind short names, so only the
  // bytes that carry something are set below. The length depends on the fields alone, which lets a
  // later header replace an earlier one exactly.
  std::string out(headerLength, '\0');
  out[0] = static_cast<char>(hasMemo ? 0x83 : 0x03);
  out[1] = static_cast<char>(year - 1900);
  out[2] = static_cast<char>(month);
  out[3] = static_cast<char>(day);
  PutU32(out, kRecordCountAt, static_cast<std::uint32_t>(recordCount));
  PutU16(out, 8, static_cast<std::uint32_t>(headerLength));
  PutU16(out, 10, recordLength);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = kTableHeaderSize + kDescriptorSize * i;
    const DbfFieldSpec& field = fields[i];
    // Stopping at 10 leaves the eleventh name byte zero, so even the longest name stays
    // terminated.
    for (std::size_t k = 0; k < field.name.size() && k < 10; ++k) out[at + k] = field.name[k];
    out[at + 11] = field.type;
    out[at + 16] = static_cast<char>(field.length);
    out[at + 17] = static_cast<char>(field.decimals);
  }
  out[headerLength - 1] = '\x0D';
  return out;
}

// The field bytes of one record: character values padded with blanks on the right, numeric and memo
// values on the left, longer values cut.
void AppendRecordFields(std::string& bytes, const std::vector<DbfFieldSpec>& fields,
                        const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const DbfFieldSpec& field = fields[i];
    // A missing value becomes an empty view and thus a field full of blanks; values beyond the
    // last field are ignored. Cutting before `pad` is computed keeps the unsigned subtraction from
    // wrapping.
    std::string_view value = i < values.size() ? std::string_view(values[i]) : std::string_view();
    if (value.size() > field.length) value = value.substr(0, field.length);
    std::size_t pad = field.length - value.size();
    bool alignRight = field.type == 'N' || field.type == 'M' || field.type == 'F';
    if (alignRight) bytes.append(pad, ' ');
    bytes += value;
    if (!alignRight) bytes.append(pad, ' ');
  }
}

// The stream uses `buffer` until it is closed, so the caller must keep the vector alive and
// unresized that long. The buffer has to be set before the first write.
std::FILE* OpenForWriting(const std::string& path, std::vector<char>& buffer) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return nullptr;
  buffer.resize(kFileBufferSize);
  std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
  return file;
}

bool Put(std::FILE* file, const void* bytes, std::size_t n) { return std::fwrite(bytes, 1, n, file) == n; }

// Overwrites the first bytes of the file with `bytes` and closes it; false when either fails.
bool PatchStartAndClose(std::FILE* file, const std::string& bytes, bool ok) {
  // The calls stand to the left of `&& ok` so that they run even after an earlier failure; the
  // file is therefore closed in every case.
  ok = std::fseek(file, 0, SEEK_SET) == 0 && ok;
  ok = ok && Put(file, bytes.data(), bytes.size());
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace

DbfWriter::DbfWriter(std::vector<DbfFieldSpec> fields) : fields_(std::move(fields)) {}

std::uint16_t DbfWriter::RecordLength() const {
  std::uint32_t length = 1;
  for (const auto& field : fields_) length += field.length;
  return static_cast<std::uint16_t>(length);
}

void DbfWriter::SetDate(int year, int month, int day) {
  year_ = year;
  month_ = month;
  day_ = day;
}

void DbfWriter::AddRecord(const std::vector<std::string>& values, bool deleted) {
  std::string bytes;
  AppendRecordFields(bytes, fields_, values);
  AddRawRecord(bytes, deleted);
}

// The bytes go in unchecked: a length other than the sum of the field widths would shift all
// records behind this one.
void DbfWriter::AddRawRecord(const std::string& fieldBytes, bool deleted) {
  records_ += deleted ? '*' : ' ';
  records_ += fieldBytes;
  ++recordCount_;
}

std::string DbfWriter::Bytes() const {
  std::string out = HeaderBytes(fields_, recordCount_, year_, month_, day_);
  out += records_;
  out += kTableEnd;
  return out;
}

DbtWriter::DbtWriter() : bytes_(512, '\0') { PutU32(bytes_, 0, 1); }

std::int32_t DbtWriter::AddMemo(const std::string& text) {
  // `bytes_` is a whole number of blocks between calls, so the division gives the block where this
  // memo will start, 1 for the first.
  std::int32_t block = static_cast<std::int32_t>(bytes_.size() / 512);
  bytes_ += text;
  bytes_ += "\x1A\x1A";
  // Rounds up to a block boundary: a first memo of 600 bytes makes 512 + 600 + 2 = 1114, which
  // grows to 1536, and the next free block is 3.
  bytes_.resize((bytes_.size() + 511) / 512 * 512, '\0');
  PutU32(bytes_, 0, static_cast<std::uint32_t>(bytes_.size() / 512));
  return block;
}

std::string DbtWriter::FieldValue(std::int32_t block) {
  std::string digits = std::to_string(block);
  // The comparison guards the unsigned subtraction; a number longer than 10 characters is returned
  // whole.
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;
}

std::string DbtWriter::Bytes() const { return bytes_; }

DbfFileWriter::DbfFileWriter(std::vector<DbfFieldSpec> fields) : fields_(std::move(fields)) {}

DbfFileWriter::~DbfFileWriter() {
  if (file_) std::fclose(file_);
}

void DbfFileWriter::SetDate(int year, int month, int day) {
  year_ = year;
  month_ = month;
  day_ = day;
}

bool DbfFileWriter::Open(const std::string& path) {
  file_ = OpenForWriting(path, buffer_);
  if (!file_) return false;
  recordCount_ = 0;
  failed_ = false;
  // The header goes in first with a record count of 0; Finish writes it again with the real count.
  std::string header = HeaderBytes(fields_, 0, year_, month_, day_);
  failed_ = !Put(file_, header.data(), header.size());
  return !failed_;
}

void DbfFileWriter::AddRecord(const std::vector<std::string>& values, bool deleted) {
  record_.clear();
  AppendRecordFields(record_, fields_, values);
  AddRawRecord(record_, deleted);
}

void DbfFileWriter::AddRawRecord(std::string_view fieldBytes, bool deleted) {
  // Without an open file the record is neither written nor counted.
  if (!file_) return;
  char flag = deleted ? '*' : ' ';
  if (!Put(file_, &flag, 1) || !Put(file_, fieldBytes.data(), fieldBytes.size())) failed_ = true;
  ++recordCount_;
}

bool DbfFileWriter::Finish() {
  if (!file_) return false;
  // The end byte must be written before the header is patched, since patching moves the write
  // position to the start.
  bool ok = !failed_ && Put(file_, &kTableEnd, 1);
  ok = PatchStartAndClose(file_, HeaderBytes(fields_, recordCount_, year_, month_, day_), ok);
  // The stream is already closed, even on failure; clearing the pointer stops the destructor from
  // closing it again.
  file_ = nullptr;
  return ok;
}

DbtFileWriter::DbtFileWriter() = default;

DbtFileWriter::~DbtFileWriter() {
  if (file_) std::fclose(file_);
}

bool DbtFileWriter::Open(const std::string& path) {
  file_ = OpenForWriting(path, buffer_);
  if (!file_) return false;
  nextBlock_ = 1;
  std::string header(kMemoBlockSize, '\0');
  PutU32(header, 0, nextBlock_);
  failed_ = !Put(file_, header.data(), header.size());
  return !failed_;
}

std::int32_t DbtFileWriter::AddMemo(std::string_view text) {
  static const char zeros[kMemoBlockSize] = {};
  std::int32_t block = static_cast<std::int32_t>(nextBlock_);
  if (!file_) return block;
  std::size_t length = text.size() + kMemoEndLength;
  // The end bytes count towards the size: 510 bytes of text fill one block exactly, with no
  // padding, while 511 need two.
  std::size_t blocks = (length + kMemoBlockSize - 1) / kMemoBlockSize;
  std::size_t padding = blocks * kMemoBlockSize - length;
  if (!Put(file_, text.data(), text.size()) || !Put(file_, kMemoEnd, kMemoEndLength) ||
      !Put(file_, zeros, padding)) {
    failed_ = true;
  }
  // Advances even after a failed write, so later block numbers stay consistent while the failure
  // waits for Finish.
  nextBlock_ += static_cast<std::uint32_t>(blocks);
  return block;
}

bool DbtFileWriter::Finish() {
  if (!file_) return false;
  // Four bytes are enough here, because the rest of block 0 was written as zeros by Open.
  std::string start(4, '\0');
  PutU32(start, 0, nextBlock_);
  bool ok = PatchStartAndClose(file_, start, !failed_);
  file_ = nullptr;
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing can fail too, as buffered bytes may reach the file only then, so its result counts.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace kleinweb::tools

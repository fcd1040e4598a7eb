#include "tools/dbase_writer.h"

#include <cstdio>

namespace kleinweb::tools {

namespace {
void PutU16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void PutU32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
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
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const DbfFieldSpec& field = fields_[i];
    std::string value = i < values.size() ? values[i] : std::string();
    if (value.size() > field.length) value.resize(field.length);
    std::string pad(field.length - value.size(), ' ');
    bool alignRight = field.type == 'N' || field.type == 'M' || field.type == 'F';
    bytes += alignRight ? pad + value : value + pad;
  }
  AddRawRecord(bytes, deleted);
}

void DbfWriter::AddRawRecord(const std::string& fieldBytes, bool deleted) {
  records_ += deleted ? '*' : ' ';
  records_ += fieldBytes;
  ++recordCount_;
}

std::string DbfWriter::Bytes() const {
  bool hasMemo = false;
  for (const auto& field : fields_) hasMemo = hasMemo || field.type == 'M';
  std::size_t headerLength = 32 + 32 * fields_.size() + 1;
  std::string out(headerLength, '\0');
  out[0] = static_cast<char>(hasMemo ? 0x83 : 0x03);
  out[1] = static_cast<char>(year_ - 1900);
  out[2] = static_cast<char>(month_);
  out[3] = static_cast<char>(day_);
  PutU32(out, 4, static_cast<std::uint32_t>(recordCount_));
  PutU16(out, 8, static_cast<std::uint32_t>(headerLength));
  PutU16(out, 10, RecordLength());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::size_t at = 32 + 32 * i;
    const DbfFieldSpec& field = fields_[i];
    for (std::size_t k = 0; k < field.name.size() && k < 10; ++k) out[at + k] = field.name[k];
    out[at + 11] = field.type;
    out[at + 16] = static_cast<char>(field.length);
    out[at + 17] = static_cast<char>(field.decimals);
  }
  out[headerLength - 1] = '\x0D';
  out += records_;
  out += '\x1A';
  return out;
}

DbtWriter::DbtWriter() : bytes_(512, '\0') { PutU32(bytes_, 0, 1); }

std::int32_t DbtWriter::AddMemo(const std::string& text) {
  std::int32_t block = static_cast<std::int32_t>(bytes_.size() / 512);
  bytes_ += text;
  bytes_ += "\x1A\x1A";
  bytes_.resize((bytes_.size() + 511) / 512 * 512, '\0');
  PutU32(bytes_, 0, static_cast<std::uint32_t>(bytes_.size() / 512));
  return block;
}

std::string DbtWriter::FieldValue(std::int32_t block) {
  std::string digits = std::to_string(block);
  return std::string(digits.size() < 10 ? 10 - digits.size() : 0, ' ') + digits;
}

std::string DbtWriter::Bytes() const { return bytes_; }

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace kleinweb::tools

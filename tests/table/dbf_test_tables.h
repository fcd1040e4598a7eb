// Small tables and byte patches shared by the table reader's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "tools/dbase_writer.h"

namespace kleinweb::testing_tables {

// Header and descriptor positions the tests patch.
inline constexpr std::size_t RecordCountAt = 4;
// Two bytes, low byte first, directly followed by the two of the record length. The value covers
// the descriptors and their terminator, so it is also the offset of the first record's deletion
// flag.
inline constexpr std::size_t HeaderLengthAt = 8;
inline constexpr std::size_t RecordLengthAt = 10;
inline constexpr std::size_t FirstDescriptorAt = 32;
inline constexpr std::size_t DescriptorSize = 32;
// Counted from the start of a descriptor, and one byte wide. For the fourth field it lies at 32 +
// 3 x 32 + 16 = 144.
inline constexpr std::size_t DescriptorLengthAt = 16;

// Overwrites two bytes in place, low byte first: 161 becomes A1 00. The string is neither grown
// nor checked, so at + 1 must lie inside it.
inline void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Same order and precondition with four bytes: 0x80000000 is stored as 00 00 00 80.
inline void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint16_t GetU16(const std::string& bytes, std::size_t at) {
  // Without the casts to unsigned char, a byte from 0x80 up could be sign-extended where char is
  // signed: the low byte A1 of 161 would turn the result into 0xFFA1.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Three fields of different widths and three records, the second one deleted.
inline tools::DbfWriter AdTable() {
  // These widths give header length 32 + 4 x 32 + 1 = 161 and record length 1 + 16 + 1 + 7 + 12 =
  // 37. Tests rely on both numbers and on the three records, so a change here reaches their
  // expected messages and offsets.
  tools::DbfWriter writer(
      {{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"Preis", 'N', 7, 2}, {"Name", 'C', 12, 0}});
  writer.SetDate(1997, 1, 15);
  writer.AddRecord({"0203-017", "B", "12.50", "Meier"});
  writer.AddRecord({"0203-018", "S", "3.00", "Schulze"}, true);
  // The empty price is stored as seven spaces, so the field keeps its width.
  writer.AddRecord({"0401-001", "F", "", "Lehmann"});
  return writer;
}

// Passes everything on to another file system and remembers how each file was opened; can refuse
// opens for writing as a file without write permission, or on a read-only mount, does.
class OpenModeRecorder : public FileSystem {
 public:
  // The second argument is the system error code that refused opens return; 0 refuses none. The
  // inner file system is held by reference and must outlive the recorder.
  explicit OpenModeRecorder(FileSystem& inner, int refuseWritableOpens = 0)
      : inner_(inner), refuseWritableOpens_(refuseWritableOpens) {}

  std::vector<std::pair<std::string, OpenMode>> opens;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override {
    // Recorded before the refusal is decided, so refused attempts appear in the list too, in call
    // order.
    opens.emplace_back(path, mode);
    // Only ReadWrite is refused; a caller that falls back to reading still gets through.
    if (mode == OpenMode::ReadWrite && refuseWritableOpens_ != 0) return Status::System(refuseWritableOpens_);
    return inner_.Open(path, mode, file);
  }
  // Creating a file is neither recorded nor refused, even when writable opens are.
  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override {
    return inner_.Create(path, exclusive, permissions, file);
  }
  Status Remove(const std::string& path) override { return inner_.Remove(path); }
  Status MakeDirectory(const std::string& path) override { return inner_.MakeDirectory(path); }
  Status Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
  Status SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return inner_.SetPermissions(path, permissions);
  }
  FileInfo Stat(const std::string& path) override { return inner_.Stat(path); }
  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    return inner_.ListDirectory(path, names);
  }
  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return inner_.LockExclusive(path, lock);
  }
  bool CanWriteDirectory(const std::string& path) override { return inner_.CanWriteDirectory(path); }

 private:
  FileSystem& inner_;
  int refuseWritableOpens_;
};

}  // namespace kleinweb::testing_tables

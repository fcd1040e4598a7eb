#include "publish/whole_file_replacement.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/stop_signals.h"
#include "publish/temporary_slots.h"

namespace kleinweb {

namespace {

constexpr std::string_view CopySuffix = ".tmp";
// Numbers tried for the copy's name before giving up; stale copies are removed under the lock first,
// so the first one is free unless something other than a run of this program holds the names.
constexpr int CopyNameAttempts = 100;
constexpr std::uint32_t NewFilePermissions = 0666;
// The copy of an existing file is private until it has the file's own permission bits.
constexpr std::uint32_t ReplacementPermissions = 0600;

// The code a failed file operation left pending, or `fallback` when it left none.
int CodeOr(int fallback) {
  const int code = TakePendingIoError();
  return code != 0 ? code : fallback;
}

// Creates the copy exclusively, noted before a stop signal can find it, so that the signal's handler
// removes it.
Status CreateNotedCopy(FileSystem& fs, ByteFile& copy, const std::string& copyName,
                       std::uint32_t permissions) {
  StopSignalBlock block;
  Status created = copy.Create(fs, copyName, true, permissions);
  if (created.IsOk()) NoteTemporaryPath(TemporarySlot::WholeFileCopy, copyName);
  return created;
}

}  // namespace

bool ReplaceWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                      std::optional<std::uint32_t> permissions, IoFailure& failure) {
  ByteFile copy;
  copy.ReportFailuresTo(nullptr);
  std::string copyName;
  for (int attempt = 0;; ++attempt) {
    copyName = name + std::string(CopySuffix) + std::to_string(attempt);
    const Status created =
        CreateNotedCopy(fs, copy, copyName, permissions ? ReplacementPermissions : NewFilePermissions);
    if (created.IsOk()) break;
    const int code = PendingCode(created);
    TakePendingIoError();
    if (code != EEXIST || attempt + 1 == CopyNameAttempts) {
      failure = IoFailure{copyName, "Anlegen", code};
      return false;
    }
  }
  auto removeCopy = [&] {
    if (copy.IsOpen()) copy.Close();
    fs.Remove(copyName);
    ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
    TakePendingIoError();
    return false;
  };
  auto fail = [&](const std::string& action, int code) {
    removeCopy();
    failure = IoFailure{copyName, action, code};
    return false;
  };
  if (!write(copy, copyName, failure)) return removeCopy();
  if (!copy.Sync().IsOk()) return fail("Schreiben", CodeOr(EIO));
  if (!copy.Close().IsOk()) return fail("Schlie\u00dfen", CodeOr(EIO));
  if (permissions) {
    if (int code = PendingCode(fs.SetPermissions(copyName, *permissions))) return fail("Setzen der Rechte", code);
  }
  if (int code = PendingCode(fs.Rename(copyName, name))) return fail("Umbenennen", code);
  ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
  TakePendingIoError();
  return true;
}

bool ReplaceWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                      std::optional<std::uint32_t> permissions, IoFailure& failure) {
  auto write = [bytes](ByteFile& copy, const std::string& copyName, IoFailure& writeFailure) {
    if (copy.Write(bytes.data(), bytes.size()).IsOk()) return true;
    writeFailure = IoFailure{copyName, "Schreiben", CodeOr(IoErrorShortWrite)};
    return false;
  };
  return ReplaceWholeFile(fs, name, write, permissions, failure);
}

bool IsTemporaryCopyOf(std::string_view entry, std::string_view name) {
  const std::size_t stem = name.size() + CopySuffix.size();
  return entry.size() > stem && entry.starts_with(name) && entry.substr(name.size()).starts_with(CopySuffix) &&
         std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem), entry.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kleinweb

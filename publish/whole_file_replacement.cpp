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

Status PrepareWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared) {
  prepared = PreparedCopy{name, {}};
  ByteFile copy;
  copy.ReportFailuresTo(nullptr);
  std::string copyName;
  for (int attempt = 0;; ++attempt) {
    copyName = name + std::string(CopySuffix) + std::to_string(attempt);
    Status created =
        CreateNotedCopy(fs, copy, copyName, permissions ? ReplacementPermissions : NewFilePermissions);
    if (created.IsOk()) break;
    if (!created.IsSystem(EEXIST) || attempt + 1 == CopyNameAttempts) return created;
  }
  auto removeCopy = [&](Status failure) {
    if (copy.IsOpen()) copy.Close();
    fs.Remove(copyName);
    ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
    return failure;
  };
  if (Status written = write(copy, copyName); !written.IsOk()) return removeCopy(std::move(written));
  if (Status synced = copy.Sync(); !synced.IsOk()) return removeCopy(std::move(synced));
  if (Status closed = copy.Close(); !closed.IsOk()) return removeCopy(std::move(closed));
  if (permissions) {
    if (Status set = fs.SetPermissions(copyName, *permissions); !set.IsOk()) {
      return removeCopy(std::move(set).At(copyName, "Setzen der Rechte"));
    }
  }
  prepared.copyName = copyName;
  return Status();
}

Status PrepareWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared) {
  auto write = [bytes](ByteFile& copy, const std::string&) { return copy.Write(bytes.data(), bytes.size()); };
  return PrepareWholeFile(fs, name, write, permissions, prepared);
}

Status PutCopyInPlace(FileSystem& fs, PreparedCopy& prepared) {
  if (!prepared.Waiting()) return Status();
  if (Status renamed = fs.Rename(prepared.copyName, prepared.name); !renamed.IsOk()) {
    return std::move(renamed).At(prepared.copyName, "Umbenennen");
  }
  prepared.copyName.clear();
  ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
  return Status();
}

void DiscardCopy(FileSystem& fs, PreparedCopy& prepared) {
  if (!prepared.Waiting()) return;
  fs.Remove(prepared.copyName);
  prepared.copyName.clear();
  ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
}

Status ReplaceWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions) {
  PreparedCopy prepared;
  if (Status written = PrepareWholeFile(fs, name, write, permissions, prepared); !written.IsOk()) return written;
  if (Status put = PutCopyInPlace(fs, prepared); !put.IsOk()) {
    DiscardCopy(fs, prepared);
    return put;
  }
  return Status();
}

Status ReplaceWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions) {
  PreparedCopy prepared;
  if (Status written = PrepareWholeFile(fs, name, bytes, permissions, prepared); !written.IsOk()) return written;
  if (Status put = PutCopyInPlace(fs, prepared); !put.IsOk()) {
    DiscardCopy(fs, prepared);
    return put;
  }
  return Status();
}

bool IsTemporaryCopyOf(std::string_view entry, std::string_view name) {
  const std::size_t stem = name.size() + CopySuffix.size();
  return entry.size() > stem && entry.starts_with(name) && entry.substr(name.size()).starts_with(CopySuffix) &&
         std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem), entry.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace kleinweb

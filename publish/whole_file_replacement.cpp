#include "publish/whole_file_replacement.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"
#include "platform/stop_signals.h"
#include "publish/temporary_slots.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

constexpr std::string_view CopySuffix = ".tmp";
// Numbers tried for the copy's name before giving up; stale copies are removed under the lock first,
// so the first one is free unless something other than a run of this program holds the names.
constexpr int CopyNameAttempts = 100;
constexpr std::uint32_t NewFilePermissions = 0666;
// The copy of an existing file is private until it has the file's own permission bits.
constexpr std::uint32_t ReplacementPermissions = 0600;

bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() > 1 && name[1] == ':');
}

// The copy's path without its number: .kleinweb/NAME.tmp, NAME the last component of `name`; beside
// the file for a name given with an absolute path.
std::string CopyStem(const std::string& name) {
  if (IsAbsolute(name)) return name + std::string(CopySuffix);
  const std::size_t slash = name.find_last_of("/\\");
  std::string stem(WorkFolderName);
  stem += '/';
  stem += slash == std::string::npos ? name : name.substr(slash + 1);
  stem += CopySuffix;
  return stem;
}

// Creates the copy exclusively under the first free number, noted before a stop signal can find it, so
// that the signal's handler removes it.
Status CreateNotedCopy(FileSystem& fs, ByteFile& copy, const std::string& name, std::uint32_t permissions,
                       std::string& copyName) {
  if (!IsAbsolute(name)) {
    if (Status provided = ProvideWorkFolder(fs); !provided.IsOk()) return provided;
  }
  const std::string stem = CopyStem(name);
  for (int attempt = 0;; ++attempt) {
    copyName = stem + std::to_string(attempt);
    StopSignalBlock block;
    Status created = copy.Create(fs, copyName, true, permissions);
    if (created.IsOk()) {
      NoteTemporaryPath(TemporarySlot::WholeFileCopy, copyName);
      return created;
    }
    if (!created.IsSystem(EEXIST) || attempt + 1 == CopyNameAttempts) return created;
  }
}

}  // namespace

Status ReserveWholeFile(FileSystem& fs, const std::string& name, const std::string& copyName,
                        PreparedCopy& prepared) {
  prepared = PreparedCopy{name, {}};
  ByteFile copy;
  copy.ReportFailuresTo(nullptr);
  Status created;
  {
    StopSignalBlock block;
    created = copy.Create(fs, copyName, true, NewFilePermissions);
    if (created.IsOk()) NoteTemporaryPath(TemporarySlot::WholeFileCopy, copyName);
  }
  if (created.IsOk()) created = copy.Close();
  if (!created.IsOk()) {
    if (copy.IsOpen()) copy.Close();
    if (!created.IsSystem(EEXIST)) {
      fs.Remove(copyName);
      ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
    }
    return created;
  }
  prepared.copyName = copyName;
  prepared.reserved = true;
  return Status();
}

Status PrepareWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared) {
  const bool reserved = prepared.reserved && prepared.Waiting() && prepared.name == name;
  if (!reserved) prepared = PreparedCopy{name, {}};
  ByteFile copy;
  copy.ReportFailuresTo(nullptr);
  std::string copyName = prepared.copyName;
  if (reserved) {
    // The reserved copy keeps its name; it is private while it holds the bytes of an existing file.
    Status opened = permissions ? fs.SetPermissions(copyName, ReplacementPermissions) : Status();
    if (opened.IsOk()) opened = copy.Open(fs, copyName, OpenMode::ReadWrite);
    NoteTemporaryPath(TemporarySlot::WholeFileCopy, copyName);
    if (opened.IsOk()) opened = copy.Truncate(0);
    if (!opened.IsOk()) {
      if (copy.IsOpen()) copy.Close();
      return opened;
    }
  } else if (Status created = CreateNotedCopy(fs, copy, name,
                                              permissions ? ReplacementPermissions : NewFilePermissions, copyName);
             !created.IsOk()) {
    return created;
  }
  auto removeCopy = [&](Status failure) {
    if (copy.IsOpen()) copy.Close();
    // A reserved copy stays reserved: its caller named it, and only the caller lets it go.
    if (reserved) return failure;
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
  prepared.reserved = false;
  return Status();
}

Status PrepareWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared) {
  auto write = [bytes](ByteFile& copy, const std::string&) { return copy.Write(bytes.data(), bytes.size()); };
  return PrepareWholeFile(fs, name, write, permissions, prepared);
}

Status PutCopyInPlace(FileSystem& fs, PreparedCopy& prepared) {
  if (!prepared.Waiting()) return Status();
  if (prepared.reserved) {
    // Nothing was written into it: the file stays as it is.
    if (Status removed = fs.Remove(prepared.copyName); !removed.IsOk() && !removed.IsSystem(ENOENT)) {
      return std::move(removed).At(prepared.copyName, "L\u00F6schen");
    }
  } else if (Status renamed = fs.Rename(prepared.copyName, prepared.name); !renamed.IsOk()) {
    return std::move(renamed).At(prepared.copyName, "Umbenennen");
  }
  prepared.copyName.clear();
  prepared.reserved = false;
  ForgetTemporaryPath(TemporarySlot::WholeFileCopy);
  return Status();
}

void DiscardCopy(FileSystem& fs, PreparedCopy& prepared) {
  if (!prepared.Waiting()) return;
  fs.Remove(prepared.copyName);
  LeaveCopyToRecovery(prepared);
}

void LeaveCopyToRecovery(PreparedCopy& prepared) {
  if (!prepared.Waiting()) return;
  prepared.copyName.clear();
  prepared.reserved = false;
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

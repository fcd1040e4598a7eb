// A file of the current directory of a file system replaced as a whole: the new bytes go to a temporary
// copy beside it, named after it (NAME.tmp0, NAME.tmp1, ...), created exclusively and noted for the stop
// signals' handler, synced, given its permissions and renamed over the file, so that the file is at every
// moment the old one or the new one. Callers hold the directory's lock, under which stale copies of a run
// that was killed may be removed (IsTemporaryCopyOf).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_file.h"
#include "platform/status.h"

namespace kleinweb {

// Writes the new bytes into `copy`, open and empty, whose name is `copyName`: ok, or the failure, naming
// the file and the step, of writing them (or of reading them from where they come).
using CopyWriter = std::function<Status(ByteFile& copy, const std::string& copyName)>;

// Ok, or the failure, naming the file and the step; the copy is then gone and the file as it was.
// `permissions`: the copy's, when given (an existing file's), else those of a new file (0666 under the
// user's file creation mask).
Status ReplaceWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions);

// The same in two steps, for a caller that has more to put in place at once: the copy is written,
// synced and given its permissions, and waits under its own name until PutCopyInPlace renames it over
// the file or DiscardCopy removes it. It stays noted for the stop signals' handler while it waits.
struct PreparedCopy {
  std::string name;      // the file it replaces
  std::string copyName;  // empty: nothing waits
  bool Waiting() const { return !copyName.empty(); }
};
Status PrepareWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared);
Status PrepareWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared);
// Renames the waiting copy over its file: ok (also when nothing waits), or the failure, after which the
// copy still waits.
Status PutCopyInPlace(FileSystem& fs, PreparedCopy& prepared);
void DiscardCopy(FileSystem& fs, PreparedCopy& prepared);
// The same for new bytes held in memory.
Status ReplaceWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions);

// Whether `entry` is a name ReplaceWholeFile gives the copy of `name`.
bool IsTemporaryCopyOf(std::string_view entry, std::string_view name);

}  // namespace kleinweb

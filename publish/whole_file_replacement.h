// A file of the current directory of a file system replaced as a whole: the new bytes go to a temporary
// copy in the site's work folder (publish/work_folder.h), named after the file's last path component
// (.kleinweb/NAME.tmp0, .kleinweb/NAME.tmp1, ...), created exclusively and noted for the stop signals'
// handler, synced, given its permissions and renamed over the file, so that the file is at every
// moment the old one or the new one and no copy ever stands among the published files. The work
// folder is on the file system of the file, so the rename is one step. A name given with an absolute
// path, outside the site of the current directory, has its copy beside it. Callers hold the directory's
// lock, under which stale copies of a run that was killed may be removed (IsTemporaryCopyOf).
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
//
// A caller that must name the copy before its bytes are known reserves it first (ReserveWholeFile): an
// empty copy is created exclusively under the name the caller gives and waits, `reserved` set;
// PrepareWholeFile then writes into that copy, under the same name, when it is given the reservation
// for the same file; should that fail, the copy stays reserved, for the caller to discard.
struct PreparedCopy {
  std::string name;      // the file it replaces
  std::string copyName;  // empty: nothing waits
  bool reserved = false;  // the copy waits empty, its bytes not yet written
  bool Waiting() const { return !copyName.empty(); }
};
Status ReserveWholeFile(FileSystem& fs, const std::string& name, const std::string& copyName,
                        PreparedCopy& prepared);
Status PrepareWholeFile(FileSystem& fs, const std::string& name, const CopyWriter& write,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared);
Status PrepareWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions, PreparedCopy& prepared);
// Renames the waiting copy over its file: ok (also when nothing waits), or the failure, after which the
// copy still waits. A reserved copy never written is removed instead, and the file stays as it is.
Status PutCopyInPlace(FileSystem& fs, PreparedCopy& prepared);
void DiscardCopy(FileSystem& fs, PreparedCopy& prepared);
// Lets go of the waiting copy without removing it, also from the stop signals' handler: a commit's
// journal names it, and the recovery of that commit removes it.
void LeaveCopyToRecovery(PreparedCopy& prepared);
// The same for new bytes held in memory.
Status ReplaceWholeFile(FileSystem& fs, const std::string& name, std::string_view bytes,
                        std::optional<std::uint32_t> permissions);

// Whether `entry`, a name in the work folder, is a name ReplaceWholeFile gives a copy of the file
// whose last path component is `name`.
bool IsTemporaryCopyOf(std::string_view entry, std::string_view name);

}  // namespace kleinweb

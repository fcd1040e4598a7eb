#include "platform/file_helpers.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace kleinweb {

namespace {

// A name with these never stands for one file, even when files match it as a pattern.
constexpr std::string_view WildcardCharacters = "*?";

}  // namespace

bool FileExists(FileSystem& fs, const std::string& name) {
  if (name.find_first_of(WildcardCharacters) != std::string::npos) return false;
  return fs.Stat(HostPath(name)).kind == FileKind::Regular;
}

Status DeleteFile(FileSystem& fs, const std::string& name) { return fs.Remove(HostPath(name)); }

}  // namespace kleinweb

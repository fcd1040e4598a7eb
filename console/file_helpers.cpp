#include "console/file_helpers.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace kleinweb {

namespace {

// A name with these never stands for one file, even when files match it as a pattern.
constexpr std::string_view WildcardCharacters = "*?";

}  // namespace

bool FileExists(FileSystem& fs, const std::string& name) {
  if (name.find_first_of(WildcardCharacters) != std::string::npos) return false;
  // Stat reports its failures in its result only, so no pending error arises here.
  return fs.Stat(HostPath(name)).kind == FileKind::Regular;
}

IoError DeleteFile(FileSystem& fs, const std::string& name) {
  TakePendingIoError();  // an older failure is not this deletion's result
  return PendingCode(fs.Remove(HostPath(name)));
}

}  // namespace kleinweb

#include "platform/working_directory.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kleinweb {

namespace {
// The errno value of a failure: on Windows the system's codes are Win32 codes, which the library maps
// to the portable conditions.
int ErrnoOf(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

// The program's paths are UTF-8; a path made from a plain string would be read in the ANSI code page
// on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
}  // namespace

Status MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(PathOf(path), error);
  if (error) return Status::System(ErrnoOf(error));
  if (!std::filesystem::is_directory(PathOf(path), error)) return Status::System(error ? ErrnoOf(error) : ENOTDIR);
  return Status();
}

Status ChangeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::current_path(PathOf(path), error);
  return error ? Status::System(ErrnoOf(error)) : Status();
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::u8string here = std::filesystem::current_path(error).u8string();
  return error ? std::string() : std::string(here.begin(), here.end());
}

}  // namespace kleinweb

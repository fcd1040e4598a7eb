#include "platform/working_directory.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kleinweb {

namespace {
int ErrnoOf(const std::error_code& error) {
  return error.category() == std::generic_category() || error.category() == std::system_category()
             ? error.value()
             : EIO;
}
}  // namespace

int MakeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return ErrnoOf(error);
  if (!std::filesystem::is_directory(path, error)) return error ? ErrnoOf(error) : ENOTDIR;
  return 0;
}

int ChangeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::current_path(path, error);
  return error ? ErrnoOf(error) : 0;
}

}  // namespace kleinweb

// Sparse files on the real file system, for tables and memos larger than a test could write.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kleinweb::testing_support {

// A file of `size` bytes that holds `pieces` (offset, bytes) and zeros everywhere else, the zeros as
// holes; false when the file system refuses it (no room, a file size limit).
inline bool WriteSparseFile(const std::string& path, std::int64_t size,
                            const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool written = ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& [offset, bytes] : pieces) {
    written = written && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
  }
  return close(fd) == 0 && written;
}

}  // namespace kleinweb::testing_support

// Existence test and deletion of files.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io_status.h"

namespace kleinweb {

// True for an existing ordinary file (also read-only or hidden ones); false for a directory, a missing
// path, or a name holding "*" or "?". Leaves no pending I/O error.
bool FileExists(const std::string& name);
// Deletes the file; 0 on success, otherwise the system's error code. Drops an older pending error first.
IoError DeleteFile(const std::string& name);

}  // namespace kleinweb

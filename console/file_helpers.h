// Existence test and deletion of files of a file system.
//
// Names are used whole, with "\" as directory separator like every path the run builds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/io_status.h"

namespace kleinweb {

// True for an existing ordinary file (also read-only or hidden ones); false for a directory, a missing
// path, or a name holding "*" or "?". Sets no pending I/O error (an older one stays as it was).
// A symbolic link counts as no ordinary file.
bool FileExists(FileSystem& fs, const std::string& name);
// Deletes the file; 0 on success, otherwise the system's error code. Drops an older pending error first.
IoError DeleteFile(FileSystem& fs, const std::string& name);

}  // namespace kleinweb

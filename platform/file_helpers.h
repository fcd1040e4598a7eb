// Existence test and deletion of files of a file system.
//
// Names are used whole, with "\" as directory separator like every path the run builds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

// True for an existing ordinary file (also read-only or hidden ones); false for a directory, a missing
// path, or a name holding "*" or "?". A symbolic link counts as no ordinary file.
bool FileExists(FileSystem& fs, const std::string& name);
// Deletes the file: ok, or the system's refusal.
Status DeleteFile(FileSystem& fs, const std::string& name);

}  // namespace kleinweb

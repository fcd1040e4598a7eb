// The process's current directory, where a run writes its site, and the directories above a site.
#pragma once

#include <string>

#include "platform/status.h"

namespace kleinweb {

// Creates the directory `path` and any missing directories above it. Ok when it is a directory
// afterwards (also when it was one before), otherwise the system's error (ENOTDIR when a file is in the
// way).
Status MakeDirectories(const std::string& path);

// Makes `path` the current directory: ok, or the system's error.
Status ChangeDirectory(const std::string& path);

// The current directory's full path in UTF-8; empty when the system cannot tell.
std::string CurrentDirectory();

}  // namespace kleinweb

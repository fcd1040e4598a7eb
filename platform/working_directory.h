// The process's current directory, where a run writes its site, and the directories above a site.
#pragma once

#include <string>

namespace kleinweb {

// Creates the directory `path` and any missing directories above it. 0 when it is a directory
// afterwards (also when it was one before), otherwise an errno value (ENOTDIR when a file is in the way).
int MakeDirectories(const std::string& path);

// Makes `path` the current directory; 0 or an errno value.
int ChangeDirectory(const std::string& path);

// The current directory's full path in UTF-8; empty when the system cannot tell.
std::string CurrentDirectory();

}  // namespace kleinweb

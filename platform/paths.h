// Paths as the program's parameters write them ("\" between directories), made host paths.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

class FileSystem;

// Every "\" becomes "/".
std::string HostPath(std::string_view path);

// A path or name as a message shows it: bytes below 32 and byte 127 written as \xNN (two upper-case hex
// digits), so that a name cannot move the cursor, change colours or hide text on the reader's terminal.
// Every other byte stays.
std::string ShownPath(std::string_view path);

// The path of an existing regular file: `path` itself when it exists, otherwise the one entry of its
// directory whose name equals the last component when ASCII letter case is ignored (RUBRIK.DBF found as
// rubrik.dbf). When nothing matches, `path` unchanged (opening it then fails with "not found").
// An exact match wins; among several case-insensitive matches the first in name order is taken.
std::string FindFileIgnoringCase(FileSystem& fs, const std::string& path);

}  // namespace kleinweb

// Paths as the program's parameters write them ("\" between directories), made host paths.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

class FileSystem;

// Every "\" becomes "/".
std::string HostPath(std::string_view path);

// A path or name as a message shows it, with the control characters written as \xNN (two upper-case
// hex digits for each byte), so that a name cannot move the cursor, change colours or hide text on the
// reader's terminal: bytes below 32 and byte 127; the C1 controls U+0080 to U+009F encoded in UTF-8
// (C2 80 to C2 9F, both bytes); and the bytes 0x80 to 0x9F that belong to no well-formed UTF-8
// sequence, which an 8-bit terminal obeys as those controls. Every "/" is shown as the system's own
// separator (HostDirectorySeparator, a backslash on Windows), so that a path reads as the system's user
// writes it. Every other byte stays, so that the other characters of a UTF-8 name show as they are.
std::string ShownPath(std::string_view path);

// The path of an existing regular file: `path` itself when it exists, otherwise the one entry of its
// directory whose name equals the last component when ASCII letter case is ignored (RUBRIK.DBF found as
// rubrik.dbf). When nothing matches, `path` unchanged (opening it then fails with "not found").
// An exact match wins; among several case-insensitive matches the first in name order is taken.
std::string FindFileIgnoringCase(FileSystem& fs, const std::string& path);

}  // namespace kleinweb

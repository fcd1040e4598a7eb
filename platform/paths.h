// Paths as the program's parameters write them ("\" between directories), made host paths.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

// Every "\" becomes "/".
std::string HostPath(std::string_view path);

// The path of an existing regular file: `path` itself when it exists, otherwise the one entry of its
// directory whose name equals the last component when ASCII letter case is ignored (RUBRIK.DBF found as
// rubrik.dbf). When nothing matches, `path` unchanged (opening it then fails with "not found").
// An exact match wins; among several case-insensitive matches the first in name order is taken.
std::string FindFileIgnoringCase(const std::string& path);

}  // namespace kleinweb

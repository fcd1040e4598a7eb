// The program's exit codes, shared by a single run and the archive run.
#pragma once

namespace kleinweb {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitUsage = 1;
inline constexpr int ExitFailed = 2;
inline constexpr int ExitOutOfMemory = 203;

}  // namespace kleinweb

// The run driver: the program's whole control flow, from the banner to the exit code.
#pragma once

namespace kleinweb {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitUsage = 1;
inline constexpr int ExitFailed = 2;
inline constexpr int ExitOutOfMemory = 203;

// Runs one conversion with the program's command line; returns the exit code.
int RunConversion(int argc, char** argv);

}  // namespace kleinweb

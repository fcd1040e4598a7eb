// What the program takes from the system it runs on at its start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kleinweb {

// The system's name as the banner shows it, in code page 437: "POSIX", "Windows".
std::string_view HostSystemName();

// Where a user of the system reads more about the program, as the usage screen's last row names it,
// in code page 437: the man page, or on Windows the release's read-me beside the program.
std::string_view HostManualHint();

// The usage screen's example call, in code page 437, with the system's own form of paths:
// "kleinweb kartex/stamm kartex/1997-01", "kleinweb.exe C:\kartex\stamm C:\kartex\1997-01".
std::string_view HostUsageExample();

// The character between directories in the paths that messages show: "/", on Windows "\".
char HostDirectorySeparator();

// Where an installed program's shared files (the images and the help page the pages link to) lie,
// seen from the directory the program is in, in the order to look: PREFIX/share/kleinweb beside
// PREFIX/bin; on Windows first the folder "bilder" beside the program, as the release archive holds it.
std::vector<std::string> SharedFileDirectories(const std::string& programDirectory);

// The program's parameters, argv[0] first, in UTF-8. On Windows they are read from the wide-character
// command line, so that names outside the ANSI code page (umlauts in any code page) arrive whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Sets the process's allocator up for a run, once, before any thread starts. With glibc a block of
// 1 MB or more is mapped on its own and unmapped when freed, whatever sizes were freed before: the
// search build's large strings and buffers, made and freed by several threads, then go back to the
// system at once instead of staying behind in the arenas as free space that the peak counts. Elsewhere
// the system's allocator is left as it is.
void SetUpHostMemory();

}  // namespace kleinweb

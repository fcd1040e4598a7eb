// What the program takes from the system it runs on at its start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kleinweb {

// The system's name as the banner shows it, in code page 437: "POSIX", "Windows".
std::string_view HostSystemName();

// The program's parameters, argv[0] first, in UTF-8. On Windows they are read from the wide-character
// command line, so that names outside the ANSI code page (umlauts in any code page) arrive whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace kleinweb

#include "platform/host_system.h"

namespace kleinweb {

std::string_view HostSystemName() { return "POSIX"; }

std::string_view HostManualHint() { return "man kleinweb"; }

std::string_view HostUsageExample() { return "kleinweb kartex/stamm kartex/1997-01"; }

char HostDirectorySeparator() { return '/'; }

std::vector<std::string> SharedFileDirectories(const std::string& programDirectory) {
  return {programDirectory + "/../share/kleinweb"};
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace kleinweb

#include "platform/host_system.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kleinweb {

std::string_view HostSystemName() { return "POSIX"; }

std::string_view HostManualHint() { return "man kleinweb"; }

std::string_view HostUsageExample() { return "kleinweb kartex/stamm kartex/1997-01"; }

char HostDirectorySeparator() { return '/'; }

std::vector<std::string> SharedFileDirectories(const std::string& programDirectory) {
  return {programDirectory + "/../share/kleinweb"};
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void SetUpHostMemory() {
#if defined(__GLIBC__)
  // A fixed threshold: glibc otherwise raises it to the size of each mapped block freed (up to 32 MB).
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace kleinweb

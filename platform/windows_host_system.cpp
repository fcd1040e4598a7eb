/*
 * Supplies the Windows answers to host questions as fixed texts, paths built from the program's
 * folder, and the command line as UTF-8, keeping no state between calls.
 */
#include "platform/host_system.h"
#include "platform/windows_wide.h"

#include <shellapi.h>

namespace kleinweb {

std::string_view HostSystemName() { return "Windows"; }

std::string_view HostManualHint() { return "LIESMICH.txt neben kleinweb.exe"; }

std::string_view HostUsageExample() { return "kleinweb.exe C:\\kartex\\stamm C:\\kartex\\1997-01"; }

char HostDirectorySeparator() { return '\\'; }

std::vector<std::string> SharedFileDirectories(const std::string& programDirectory) {
  return {programDirectory + "/bilder", programDirectory + "/../share/kleinweb"};
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  // The narrow argv has passed through the ANSI code page, which can lose characters, so the
  // UTF-16 command line is split afresh and argv serves only if that fails.
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  // Each argument is copied before LocalFree releases the single block holding both pointers and
  // strings.
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void SetUpHostMemory() {}

}  // namespace kleinweb

/*
 * Writes errors and warnings to standard error behind the program's name, each built as a whole
 * first, written with one call and flushed at once.
 */
#include "run/messages.h"

#include <cstdio>

namespace kleinweb {

namespace {
void PrintLine(const std::string& text) {
  const std::string line = "kleinweb: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void PrintError(const std::string& message) { PrintLine(message); }

void PrintWarning(const std::string& message) { PrintLine("Warnung: " + message); }

}  // namespace kleinweb

/*
 * Decides from its arguments alone, reading no environment itself, so one rule serves POSIX
 * systems and Windows alike.
 */
#include "platform/terminal.h"

#include <string_view>

namespace kleinweb {

bool TerminalTakesSequences(const char* noColor, const char* term, bool termNamesTheTerminal) {
  if (noColor != nullptr && *noColor != '\0') return false;
  if (!termNamesTheTerminal) return true;
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace kleinweb

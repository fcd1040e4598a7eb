/*
 * Writes error and warning lines through PrintLine, which joins prefix, text and line end into one
 * call.
 */
#include "console/messages.h"

#include "platform/terminal.h"

namespace kleinweb {

namespace {
void PrintLine(const std::string& text) { WriteStandardError("kleinweb: " + text + "\n"); }
}  // namespace

void PrintError(const std::string& message) { PrintLine(message); }

void PrintWarning(const std::string& message) { PrintLine("Warnung: " + message); }

}  // namespace kleinweb

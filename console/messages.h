// The program's messages on standard error: one line each, "kleinweb: " in front, UTF-8.
#pragma once

#include <string>

namespace kleinweb {

void PrintError(const std::string& message);
// "kleinweb: Warnung: " in front: something the user should know that does not fail the run.
void PrintWarning(const std::string& message);

}  // namespace kleinweb

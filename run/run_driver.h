// The run driver: the program's whole control flow, from the banner to the exit code.
#pragma once

#include "platform/environment.h"
#include "run/exit_codes.h"

namespace kleinweb {

// Runs one conversion with the program's command line, its files and its screen in `environment`;
// returns the exit code.
int RunConversion(int argc, char** argv, const Environment& environment);

}  // namespace kleinweb

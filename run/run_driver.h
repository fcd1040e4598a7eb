// The run driver: the program's whole control flow, from the banner to the exit code.
#pragma once

#include "run/exit_codes.h"

namespace kleinweb {

// Runs one conversion with the program's command line; returns the exit code.
int RunConversion(int argc, char** argv);

}  // namespace kleinweb

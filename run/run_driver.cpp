// Placeholder until the run driver lands: shows nothing and reports the usage error.
#include "run/run_driver.h"

namespace kleinweb {
int RunConversion(int, char**) { return ExitUsage; }
}  // namespace kleinweb

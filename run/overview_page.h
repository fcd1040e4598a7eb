// The issues overview page bku.htm: created on the first run, one entry inserted per issue.
#pragma once

#include <string>

#include "run/run_state.h"

namespace kleinweb {

// Creates bku.htm in the current directory when missing, then inserts the entry in its place.
// Returns false when the page could not be updated (unreadable, not of the expected layout, a write
// failed); `problem` then says why (German, UTF-8) and the page is as it was before.
bool UpdateOverviewPage(RunState& run, std::string& problem);

}  // namespace kleinweb

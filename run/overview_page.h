// The issues overview page bku.htm: created on the first run, one entry inserted per issue.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace kleinweb {

// The page and the files beside it, all in the current directory. Runs merging into the same page at
// once take turns on the lock file, which stays behind. A merged page is written to a temporary copy,
// named OverviewTemporaryPrefix plus a number, and renamed over the page.
inline constexpr std::string_view OverviewPageName = "bku.htm";
inline constexpr std::string_view OverviewLockName = "bku.htm.lock";
inline constexpr std::string_view OverviewTemporaryPrefix = "bku.htm.tmp";

// The credit line of the page's footer (ISO-8859-1); its length fixes the footer's length.
inline constexpr std::string_view OverviewCredit = "(Version 0.1 f\xFCr Bastel-Kurier)";

// Creates bku.htm in the current directory when missing, then inserts the entry in its place.
// Returns false when the page could not be updated (unreadable, not of the expected layout, a write
// failed); `problem` then says why (German, UTF-8) and the page is as it was before.
bool UpdateOverviewPage(RunState& run, std::string& problem);

}  // namespace kleinweb

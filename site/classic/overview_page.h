// The issues overview page bku.htm: created on the first run, one entry inserted per issue.
#pragma once

#include <string>
#include <string_view>

#include "walk/run_state.h"

namespace kleinweb {

// The page, in the current directory. Runs merging into it take turns on the site's lock
// (publish/site_lock.h); a run that finds the lock taken says so on its status line and waits. A merged
// page is written to a temporary copy beside it and renamed over it (publish/whole_file_replacement.h).
inline constexpr std::string_view OverviewPageName = "bku.htm";

// The credit line of the page's footer (ISO-8859-1); its length fixes the footer's length.
inline constexpr std::string_view OverviewCredit = "(Version 0.1 f\xFCr Bastel-Kurier)";

// Creates bku.htm in the current directory when missing, then inserts the entry in its place.
// Returns false when the page could not be updated (unreadable, not of the expected layout, a write
// failed); `problem` then says why (German, UTF-8) and the page is as it was before.
// Shows the status lines "Erstelle Inhaltsübersicht bku.htm" (when the page is missing) and "Ergänze
// Inhaltsübersicht" itself.
bool UpdateOverviewPage(RunState& run, std::string& problem);

// The same in two steps, for a run that merges only once all its pages are written: the status lines
// as they stand when the page is looked at before the walk, and later the merge, which shows nothing.
void AnnounceOverviewUpdate(RunState& run);
bool MergeOverviewPage(RunState& run, std::string& problem);

}  // namespace kleinweb

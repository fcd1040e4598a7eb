// The issues overview page bku.htm: created on the first run, one entry inserted per issue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/status_lines.h"
#include "publish/page_output.h"
#include "publish/whole_file_replacement.h"
#include "walk/issue_names.h"

namespace kleinweb {

// The page, in the current directory. Runs merging into it take turns on the site's lock
// (publish/site_lock.h); a run that finds the lock taken says so on its status line and waits. A merged
// page is written to a temporary copy beside it and renamed over it (publish/whole_file_replacement.h).
inline constexpr std::string_view OverviewPageName = "bku.htm";

// The credit line of the page's footer (ISO-8859-1); its length fixes the footer's length.
inline constexpr std::string_view OverviewCredit = "(Version 0.1 f\xFCr Bastel-Kurier)";

// Where a merge put the issue's entry: the tail of the page behind it, which moved back, starts at
// tailStart and is tailLength bytes long.
struct OverviewMerge {
  std::int32_t tailStart = 0;
  std::int32_t tailLength = 0;
};

// Creates bku.htm in the current directory when missing, then inserts the issue's entry in its place.
// Refused when the page could not be updated (unreadable, not of the expected layout, a write failed),
// its message saying why (German, UTF-8); the page is then as it was before.
// Shows the status lines "Erstelle Inhaltsübersicht bku.htm" (when the page is missing) and "Ergänze
// Inhaltsübersicht" itself.
Status UpdateOverviewPage(ScreenRow& screen, PageOutput& page, const IssueNames& issue, OverviewMerge& merge);

// The same in steps, for a run that merges only once all its pages are written: the status lines as
// they stand when the page is looked at before the walk, and later the merged page, written into a
// copy that waits in `copy` to take the page's place (nothing waits when the page lists the issue
// already), which shows nothing. The caller holds the site's lock.
void AnnounceOverviewUpdate(ScreenRow& screen, FileSystem& files);
Status PrepareOverviewPage(ScreenRow& screen, PageOutput& page, const IssueNames& issue, OverviewMerge& merge,
                           PreparedCopy& copy);

}  // namespace kleinweb

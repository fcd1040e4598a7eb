// The modern site's overview page index.html: created on the first run, one entry added per issue.
#pragma once

#include <string>
#include <string_view>

#include "console/status_lines.h"
#include "platform/files.h"
#include "walk/issue_names.h"

namespace kleinweb {

inline constexpr std::string_view ModernOverviewName = "index.html";

// The whole page for the given entry lines (each ending in a line feed), in order.
std::string ModernOverviewPage(std::string_view entries);

// The entry line of the run's issue (issueName is its directory).
std::string ModernOverviewEntry(const IssueNames& issue);

// Inserts `entry` into the page's text at its place: entries ordered by their directory names (year,
// then month), an issue listed already left as it is. False when the text is not a page of this layout
// (the entries sit one a line between the lines <ul class="ausgaben"> and </ul>).
bool InsertModernOverviewEntry(std::string_view page, const std::string& entry, std::string& merged);

// "Erstelle Inhaltsübersicht index.html" when the page is missing, then "Ergänze Inhaltsübersicht".
void AnnounceModernOverview(ScreenRow& screen, FileSystem& files);

// Under the lock the classic overview page takes too: writes the site files (site/modern/modern_site_files.h),
// then the merged page under a temporary name, renamed over the page, so that the page is at every
// moment the old one or the new one. Refused, its message saying why (German, UTF-8); the page is then
// as it was.
Status MergeModernOverview(ScreenRow& screen, FileSystem& files, const IssueNames& issue);

// Under the same lock: builds the site's search index anew (site/search/search_index.h). Refused, its
// message saying why (German, UTF-8); the old index then stays.
Status UpdateModernSearchIndex(ScreenRow& screen, FileSystem& files);

}  // namespace kleinweb

// The modern site's overview page index.html: created on the first run, one entry added per issue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/status_lines.h"
#include "platform/files.h"
#include "publish/whole_file_replacement.h"
#include "site/modern/issue_neighbours.h"
#include "walk/issue_names.h"

namespace kleinweb {

inline constexpr std::string_view ModernOverviewName = "index.html";

// An issue the overview lists: its entry line (with its line feed), its link and its year as shown.
struct ListedIssue {
  std::string line;
  IssueLink link;
  std::string year;
};

// The whole page for the given issues, in the order of their directories.
std::string ModernOverviewPage(const std::vector<ListedIssue>& issues);

// The entry line of the run's issue (issueName is its directory) with its count of ads.
std::string ModernOverviewEntry(const IssueNames& issue, std::int64_t ads);

// The issues of the page's text (none for an empty text) with `entry` at its place: entries ordered by
// their directory names (year, then month), an issue listed already given the new entry line. `at` is
// the place of the entry. False when the text is not a page of this layout.
bool InsertModernOverviewEntry(std::string_view page, const std::string& entry,
                               std::vector<ListedIssue>& issues, std::size_t& at);

// "Erstelle Inhaltsübersicht index.html" when the page is missing, then "Ergänze Inhaltsübersicht".
void AnnounceModernOverview(ScreenRow& screen, FileSystem& files);

// Where the merge put the run's issue, for the links to its neighbours.
struct ModernOverviewMerge {
  std::vector<ListedIssue> issues;
  std::size_t at = 0;
};

// Under the site's lock, which the caller holds: writes the site files (site/modern/modern_site_files.h),
// then the merged page under a temporary name, where it waits in `copy` to be renamed over the page with
// the issue's pages (publish/issue_commit.h), so that the page is at every moment the old one or the
// new one; nothing waits when the page is as it would be. `merge` gets the issues as listed. Refused,
// its message saying why (German, UTF-8), also when the search index could not be built after the
// commit (site/search/search_index.h, CheckSearchFolders); the page is then as it was.
Status PrepareModernOverview(ScreenRow& screen, FileSystem& files, const IssueNames& issue, std::int64_t ads,
                             PreparedCopy& copy, ModernOverviewMerge& merge);

// Once the merged page and the issue's pages have their places: the links to the neighbours in the issue
// pages of the issue and of the issues before and after it (site/modern/issue_neighbours.h). Refused,
// its message saying why (German, UTF-8), when an issue page could not be written.
Status WriteModernNeighbourLinks(FileSystem& files, const ModernOverviewMerge& merge);

// Under the site's lock, held by the caller: builds the site's search index anew
// (site/search/search_index.h). Issues left out of it because their word files are of the earlier
// layout are named in one warning on standard error. Refused, its message saying why (German, UTF-8);
// the old index then stays.
Status BuildModernSearchIndex(FileSystem& files);
// BuildModernSearchIndex, after the issue's run.
Status UpdateModernSearchIndex(ScreenRow& screen, FileSystem& files);

}  // namespace kleinweb

// The line of an issue page (DIR/index.html) that links to the issues before and after it, in the
// overview's order (site/modern/modern_overview.h), and to the overview:
//
//   <nav class="nachbarn" aria-label="Andere Ausgaben">...</nav>
//
// one line of its own. The run writes the page with the line's links to neighbours left out; the merge
// into the overview, which knows the issues, writes the line of the run's issue and of both neighbours.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

// An issue as the overview lists it: its directory as a URL piece (1997_01) and how it is shown
// (01/1997), both HTML already.
struct IssueLink {
  std::string directory;
  std::string shown;
};

// The whole line with its line feed; a missing neighbour is named as the first or the newest issue.
std::string IssueNeighbourLine(const IssueLink* before, const IssueLink* after);

// Under the site lock: removes the copies of the issue page a killed replacement left, then replaces
// the line in the issue page of `issue`, whole-file, keeping its permissions. Ok, too, when the
// page is missing or holds no such line (a page of an older version) or when the directory's URL piece
// is no plain name (it holds escapes) and so names no directory this way.
Status WriteIssueNeighbours(FileSystem& files, const IssueLink& issue, const IssueLink* before,
                            const IssueLink* after);

}  // namespace kleinweb

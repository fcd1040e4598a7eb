// The commit of an issue: its written pages take their places in the issue directory and the overview
// page's waiting copy takes its place, all of it or none of it, also when the run is killed in the
// middle.
//
// The pages of an issue directory are placed under that issue's lock (publish/site_lock.h), held by the
// caller from before PlacePages to after FinishCommit; the overview page takes its place under the
// site's lock. So runs of different issues put their pages in place side by side and take turns only
// for the overview page. Before the first rename the commit writes its journal, the file
// .kleinweb/ausgaben/<issue directory>.commit (publish/work_folder.h), and syncs it. The journal is
// text, one line each:
//
//   kleinweb commit          its first line
//   issue 1997_01            the issue directory
//   aside ALT4711.           how the old pages kept aside are named: this, then the page's name
//   copy ausgaben/1997_01.bku.htm
//                            the overview page's waiting copy, its path from the work folder, made
//                            before the journal: reserved empty when its bytes follow the pages
//                            (ausgaben/<issue directory>.<page>), or written (index.html.tmp0); no
//                            such line when nothing waits
//   search                   a search build follows the commit; no such line otherwise
//   page 1 1.htm             per page, in the order they take their places: 1 when a page stood under
//   page 0 2.htm             the name before (it is renamed aside first), 0 when none did
//   end                      the journal is whole
//   committed                appended once every page has its place, when no overview copy waits
//
// Then each page is renamed: the one standing under its name aside, the new one into its place. A
// failure rolls back what was renamed: the new pages go, the old ones come back from aside, the copy of
// the overview page is removed. Once the overview copy has its place (or, reserved and never written,
// is removed: the overview page lists the issue already), the commit is done (without a copy, once the
// journal has its last line), and FinishCommit removes the old pages and the journal.
//
// A run killed in the middle leaves the journal, and a later run finishes or rolls back the commit
// (RecoverInterruptedCommits) once it holds that issue's lock, which a live run of the issue holds
// as long as its journal stands: a journal that is not whole was cut short before the first rename
// and is removed; one whose commit is done (its last line, or its overview copy gone) has its old pages
// removed; every other one is rolled back as a failure is. The journal .kleinweb/commit of the earlier
// layout, written under the site's lock alone, is recovered the same way, under the site's lock; its
// overview copy, on its line "overview NAME", stands beside the overview page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "publish/page_output.h"
#include "publish/whole_file_replacement.h"

namespace kleinweb {

inline constexpr std::string_view CommitJournalSuffix = ".commit";
// The journal of the earlier layout.
inline constexpr std::string_view EarlierCommitJournalName = "commit";

// The journal's path of the issue directory `directory`.
std::string CommitJournalPath(std::string_view directory);
// Where a run of the issue directory `directory` reserves the copy of the overview page `overview`
// (.kleinweb/1997_01.bku.htm), under the issue's lock: so a reserved copy is a live run's while that
// lock is held, and a killed run's, for the next run of the issue to remove, once it is free.
std::string ReservedOverviewPath(std::string_view directory, std::string_view overview);

// A commit whose pages are in their places: what PlaceOverview, WithdrawPages and FinishCommit need.
struct PlacedPages {
  std::string directory;
  std::string aside;
  std::vector<std::string> asides;  // the paths of the old pages kept aside
  std::vector<std::string> names;   // every page put in place, in order
  std::vector<bool> hadOld;         // per page: an old one was kept aside
  bool journal = false;             // a journal was written
};

// Puts every page written into `page` into its place in `directory`, the journal naming `overview`'s
// waiting copy (it may wait for nothing, or be reserved); `searchFollows`: a search build follows before
// FinishCommit. The caller holds the issue's lock. Ok, or the failure, after which the pages are as they
// were, the written pages and the overview copy gone (as WithdrawPages leaves them).
Status PlacePages(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                  PlacedPages& placed);
// Puts the overview copy in its place, the step after which the commit is done; the caller holds the
// site's lock. Ok, or the failure, after which the pages are as they were and the copy gone (as
// WithdrawPages leaves them).
Status PlaceOverview(FileSystem& fs, PlacedPages& placed, PreparedCopy& overview);
// Puts back the old pages after PlacePages, when the overview cannot follow, and removes the copy; a
// page that cannot be put back leaves the journal and the copy it names for the next run's roll-back.
void WithdrawPages(FileSystem& fs, PlacedPages& placed, PreparedCopy& overview);
// PlacePages and PlaceOverview at once, for a caller holding both locks.
Status CommitIssue(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                   PlacedPages& placed);

// Ends a commit that succeeded: the old pages kept aside and the journal are removed. What cannot be
// removed now, the next run removes.
void FinishCommit(FileSystem& fs, const PlacedPages& placed);

// The overview copies the journals standing in the current directory of `fs` name, their paths from
// the site directory (.kleinweb/index.html.tmp0). A sweep of stale copies leaves them alone: a commit
// whose copy is gone is done, so such a copy goes only with the recovery of its commit, also when the
// commit's run was killed and its issue lock outlives the site's lock for a moment.
std::vector<std::string> OverviewCopiesOfCommits(FileSystem& fs);

// Finishes or rolls back the commits killed runs left in the current directory of `fs`: the journals
// of issues whose locks are free, but for `skippedIssue`'s (whose lock the caller holds for a commit of
// its own; "" for none), and, when `siteLockHeld`, the journal of the earlier layout. `searchOwed`: set
// when such a commit was done and its run had yet to build the search. Ok, or refused when a journal
// cannot be read or a roll-back did not go through: that commit then waits for the next run, and no
// other may begin.
Status RecoverInterruptedCommits(FileSystem& fs, bool siteLockHeld, std::string_view skippedIssue,
                                 bool& searchOwed);
// The same for the journal of the issue directory `directory` alone, whose lock the caller holds.
Status RecoverIssueCommit(FileSystem& fs, std::string_view directory, bool& searchOwed);
// The same for the journal of the earlier layout alone; the caller holds the site's lock.
Status RecoverEarlierCommit(FileSystem& fs, bool& searchOwed);

}  // namespace kleinweb

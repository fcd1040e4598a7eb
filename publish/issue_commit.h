// The commit of an issue: its written pages take their places in the issue directory and the overview
// page's waiting copy takes its place, all of it or none of it, also when the run is killed in the
// middle.
//
// Every step runs under the site's lock (publish/site_lock.h), held by the caller from before the first
// step to after FinishCommit. Before the first rename the commit writes its journal, the file
// .kleinweb/commit (publish/work_folder.h), and syncs it. The journal is text, one line each:
//
//   kleinweb commit          its first line
//   issue 1997_01            the issue directory
//   aside ALT4711.           how the old pages kept aside are named: this, then the page's name
//   overview bku.htm.tmp0    the overview page's waiting copy; no such line when it has none
//   search                   a search build follows the commit; no such line otherwise
//   page 1 1.htm             per page, in the order they take their places: 1 when a page stood under
//   page 0 2.htm             the name before (it is renamed aside first), 0 when none did
//   end                      the journal is whole
//   committed                appended once every page and the overview page have their places
//
// Then each page is renamed: the one standing under its name aside, the new one into its place. A
// failure rolls back what was renamed: the new pages go, the old ones come back from aside, the copy of
// the overview page is removed. Once the overview copy has its place, the commit is done (without one,
// once the journal has its last line), and FinishCommit removes the old pages and the journal.
//
// A run killed in the middle leaves the journal, and the next run that takes the site's lock finishes
// or rolls back the commit before anything else (RecoverInterruptedCommit): a journal that is not whole
// was cut short before the first rename and is removed; one whose commit is done (its last line, or its
// overview copy gone) has its old pages removed; every other one is rolled back as a failure is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "publish/page_output.h"
#include "publish/whole_file_replacement.h"

namespace kleinweb {

inline constexpr std::string_view CommitJournalName = "commit";

// What a commit that succeeded leaves for FinishCommit: the paths of the old pages kept aside.
struct CommittedIssue {
  std::vector<std::string> asides;
};

// Puts every page written into `page` into its place in `directory` and then `overview`, which
// waits (it may wait for nothing); `searchFollows`: a search build follows before FinishCommit. Ok, or
// the failure, after which the pages and the overview page are as they were and the written pages are
// gone.
Status CommitIssue(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                   CommittedIssue& committed);

// Ends a commit that succeeded: the old pages kept aside and the journal are removed. What cannot be
// removed now, the next run removes.
void FinishCommit(FileSystem& fs, const CommittedIssue& committed);

// Finishes or rolls back the commit a killed run left in the current directory of `fs`, if any.
// `searchOwed`: set when that commit is done and its run had yet to build the search. Ok, or refused
// when the journal cannot be read or the roll-back did not go through: the commit then waits for the
// next run, and no other may begin.
Status RecoverInterruptedCommit(FileSystem& fs, bool& searchOwed);

}  // namespace kleinweb

// Where the run writes the pages of its issue, and how they take their places.
//
// While the run writes, every page (the numbered ad pages and up to three named ones: for the classic
// pages the frameset inhalt.htm and the frames il.htm and ir.htm) is a member of the run's page group
// in the folder of the site's work folder (publish/temporary_group.h, publish/work_folder.h),
// .kleinweb/ausgaben/1997_01, where no run of another issue creates its files: created exclusively
// under the name TEMP<id>.<page name>, so that an entry planted under a page's own name, a link say, is
// never followed or written, and so that a reader of the site never meets a page half written.
// Only when every page is written and the run has not failed are they renamed into place, the ad pages
// first, then the named ones in the reverse order of their creation (so the classic frameset, made
// first, comes last), replacing what stood under their names (a link is replaced, not followed), all or
// none of them (publish/issue_commit.h). A failed or stopped run removes them and leaves every page of
// the issue as it was. Ad pages of an
// earlier, longer run with higher numbers stay.
//
// Every temporary page is noted for the stop signals (platform/stop_signals.h) before it is created.
// Without an open page group (a test that writes pages on its own) pages are created under their own
// names, as plain files.
//
// A run on the host's disk with a processor to spare has its pages written behind it
// (platform/writes_behind.h): each page file is created by the run and hands its bytes and its close
// to the page output's writer, which writes them while the run converts the next ads. The failures of
// those writes reach the run's failure record when FinishPageWrites waits for them, which the run does
// before it asks whether its pages are complete; every page is closed by then, so the commit moves or
// removes closed files only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"
#include "publish/page_output.h"

namespace kleinweb {

// `directory` is the issue directory (1997_01) in every call of a run.
//
// Removes what killed runs of an earlier version left in the issue directory, where that version kept
// its pages' group, then opens the page group in the folder of the work folder, made when
// missing. Ok, or the failure.
Status OpenPageGroup(PageOutput& page, std::string_view directory);
// Waits until every page handed to the writer behind is written and closed, and notes the failures in
// the pages' failure record. Nothing to wait for when nothing is written behind.
void FinishPageWrites(PageOutput& page);
// Creates ad page pageNumber, named with `suffix` (".htm", ".html"), into pageFile.
void CreateAdPage(PageOutput& page, std::string_view directory, std::string_view suffix);
// Creates the page `name` of the issue into `file`; at most three such pages per run.
void CreateNamedPage(PageOutput& page, std::string_view directory, ByteFile& file, std::string_view name);
// The names of every page written (1.htm, inhalt.htm), in the order they take their places
// (publish/issue_commit.h puts them there).
std::vector<std::string> WrittenPages(const PageOutput& page);
// The path of the page `name` in the issue directory.
std::string PagePath(std::string_view directory, std::string_view name);
// Forgets the pages for the stop signals once they have their places, and closes the group: its lock
// file is removed. Ok, or the removal's failure; the lock file then stays for the next run.
Status CloseCommittedPages(PageOutput& page);
// Removes every page written and the group.
void DiscardPages(PageOutput& page);

}  // namespace kleinweb

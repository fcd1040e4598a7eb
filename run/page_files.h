// Where the run writes the pages of its issue, and how they take their places.
//
// While the run writes, every page (the ad pages 1.htm, 2.htm, ..., the frameset inhalt.htm and the
// frames il.htm and ir.htm) is a member of the run's page group in the issue directory
// (run/temporary_group.h): created exclusively under the name TEMP<id>.<page name>, so that an entry
// planted under a page's own name, a link say, is never followed or written. Only when every page is
// written and the run has not failed are they renamed into place, the ad pages first, the frameset
// last, replacing what stood under their names (a link is replaced, not followed); a failed or stopped
// run removes them and leaves every page of the issue as it was. Ad pages of an earlier, longer run
// with higher numbers stay.
//
// Every temporary page is noted for the stop signals (platform/stop_signals.h) before it is created.
// Without an open page group (a test that writes pages on its own) pages are created under their own
// names, as plain files.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_file.h"
#include "run/run_state.h"

namespace kleinweb {

inline constexpr std::string_view FramesetPageName = "inhalt.htm";
inline constexpr std::string_view ContentsPageName = "il.htm";
inline constexpr std::string_view CategoryIndexPageName = "ir.htm";

// Removes what killed runs left in the issue directory, then opens the page group there. 0, or the
// errno of the failure.
int OpenPageGroup(RunState& run);
// Creates ad page run.pageNumber into run.pageFile.
void CreateAdPage(RunState& run);
// Creates one of the three frame pages (the names above) into `file`.
void CreateFramePage(RunState& run, ByteFile& file, std::string_view name);
// Renames every page written into place and closes the group. False with `problem` (German, UTF-8)
// when a rename failed; the pages not yet renamed are removed.
bool CommitPages(RunState& run, std::string& problem);
// Removes every page written and the group.
void DiscardPages(RunState& run);

}  // namespace kleinweb

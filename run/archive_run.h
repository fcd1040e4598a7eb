// An archive run: every issue table of a directory converted, each by a run of its own.
//
// The issue tables are the NAME.DBF files (any case) whose NAME, with the archive directory in front,
// ends in a year and a month as a single run requires; the other files are listed once as skipped (an
// issue's memo file and subdirectories are not). Each issue is converted by this program started again
// for it with the single-issue command line, so that one issue that fails, or brings its run down,
// leaves the others alone, and each issue's pages are those its own run writes. Up to `jobs` runs go at
// a time. Runs of different issues touch different issue directories and take turns on the overview
// page, whose merge puts each entry at its place whatever the order: so the site is the one that runs
// of the issues one after another in order of year and month would leave. Two tables of the same year
// and month write one issue directory; they are converted one after the other, in name order.
//
// Each run reports on its standard output when it has published its issue, and, given
// ProgressReportOption where the archive screen on a terminal shows it, how far its walk is, which the
// screen shows as the share done (run/archive_screen.h); elsewhere it is given
// PublishedReportOption and reports the first alone.
//
// A stop signal ends no run half-way unseen: it is handed on to the runs in progress, each of them
// cleans up after itself, no further run is started, and the archive run ends with 128 + the signal's
// number once all of them have ended. A run that the stop ended after it reported its issue published
// counts as converted; the others are listed as not converted.
#pragma once

#include <string_view>

#include "platform/environment.h"
#include "run/command_line.h"

namespace kleinweb {

// `line` asks for an archive run; `banner` is the screen's first row (code page 437). Returns the exit
// code: 0 when every issue was converted, 2 when one failed or the archive could not be read.
// The archive's files and the screen are those of `environment`.
int RunArchive(const Environment& environment, const CommandLine& line, std::string_view banner);

}  // namespace kleinweb

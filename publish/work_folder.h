// The site's work folder: what a browser never reads (the site lock, the word files of the issues,
// the temporary files of running conversions) lives in this one folder beside the pages, so that a
// site is published by copying everything but it. Its folder IssueFilesName holds what the runs keep
// per issue directory: the lock and the journal of its commit (publish/issue_commit.h), and the folder
// of the issue's temporary files (its pages and index while a run writes them), so that runs of
// different issues create, rename and remove their files each in a directory of its own.
//
// Earlier versions kept the runs' temporary files (publish/temporary_group.h) in this folder itself and,
// before that, beside the pages: the index in the site directory, the pages in their issue directory.
// The empty file LayoutMarkName says that a run of this layout has cleared every one of those places of
// what killed runs left; from then on a run clears the folder itself and its own issue's folder only, so
// that its start does not grow with the number of issues. A group it finds in the folder itself is a
// run of an earlier version writing into the site: the mark goes, and every place is cleared again (the
// mark returns once no such run holds a group there).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

inline constexpr std::string_view WorkFolderName = ".kleinweb";
inline constexpr std::string_view IssueFilesName = ".kleinweb/ausgaben";
inline constexpr std::string_view LayoutMarkName = ".kleinweb/aufgeraeumt";

// Creates the work folder in the current directory of `fs` when it is missing. Ok, or refused with a
// message: the name stands for something that is not a directory (a link, say), or it cannot be made.
Status ProvideWorkFolder(FileSystem& fs);
// The same for the work folder and its folder IssueFilesName.
Status ProvideIssueFilesFolder(FileSystem& fs);
// The folder of the temporary files of the issue directory `directory`: .kleinweb/ausgaben/1997_01.
std::string IssueWorkFolder(std::string_view directory);
// The same for that folder and the ones above it.
Status ProvideIssueWorkFolder(FileSystem& fs, std::string_view directory);
// Creates the file LayoutMarkName when it is missing. A failure is not reported: the next run clears
// every place again and tries once more.
void MarkLayoutCurrent(FileSystem& fs);

}  // namespace kleinweb

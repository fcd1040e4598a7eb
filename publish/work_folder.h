// The site's work folder: what a browser never reads (the site lock, the word files of the issues,
// the temporary files of running conversions) lives in this one folder beside the pages, so that a
// site is published by copying everything but it. Its folder IssueFilesName holds what the runs keep
// per issue directory: the lock and the journal of its commit (publish/issue_commit.h), and the folder
// of the issue's temporary files (its pages and index while a run writes them), so that runs of
// different issues create, rename and remove their files each in a directory of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

inline constexpr std::string_view WorkFolderName = ".kleinweb";
inline constexpr std::string_view IssueFilesName = ".kleinweb/ausgaben";

// Creates the work folder in the current directory of `fs` when it is missing. Ok, or refused with a
// message: the name stands for something that is not a directory (a link, say), or it cannot be made.
Status ProvideWorkFolder(FileSystem& fs);
// The same for the work folder and its folder IssueFilesName.
Status ProvideIssueFilesFolder(FileSystem& fs);
// The folder of the temporary files of the issue directory `directory`: .kleinweb/ausgaben/1997_01.
std::string IssueWorkFolder(std::string_view directory);
// The same for that folder and the ones above it.
Status ProvideIssueWorkFolder(FileSystem& fs, std::string_view directory);

}  // namespace kleinweb

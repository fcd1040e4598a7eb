// The site's work folder: what a browser never reads (the site lock, the word files of the issues,
// the temporary files of running conversions) lives in this one folder beside the pages, so that a
// site is published by copying everything but it. Its folder IssueFilesName holds what the commits of
// the issues keep per issue directory (publish/issue_commit.h): few entries, listed quickly, where the
// work folder itself holds every page a run is writing.
#pragma once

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

}  // namespace kleinweb

// The site's work folder: what a browser never reads (the site lock, the word files of the issues,
// the temporary files of running conversions) lives in this one folder beside the pages, so that a
// site is published by copying everything but it.
#pragma once

#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace kleinweb {

inline constexpr std::string_view WorkFolderName = ".kleinweb";

// Creates the work folder in the current directory of `fs` when it is missing. Ok, or refused with a
// message: the name stands for something that is not a directory (a link, say), or it cannot be made.
Status ProvideWorkFolder(FileSystem& fs);

}  // namespace kleinweb

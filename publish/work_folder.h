// The site's work folder: what a browser never reads (the site lock, the word files of the issues,
// the temporary files of running conversions) lives in this one folder beside the pages, so that a
// site is published by copying everything but it.
#pragma once

#include <string_view>

namespace kleinweb {

inline constexpr std::string_view WorkFolderName = ".kleinweb";

}  // namespace kleinweb

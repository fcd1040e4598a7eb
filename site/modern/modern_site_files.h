// The files every page of the modern site links to, beside its overview page: the stylesheet (the
// page styles followed by the search's, site/search/search_page_parts.h), the search script, the
// emblem that is the favicon too and the five ad type icons. The program carries them and writes them
// with the overview page, so that a converted site needs nothing else (the search index is
// site/search/search_index.h's).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kleinweb {

inline constexpr std::string_view ModernStylesheetName = "kleinweb.css";
inline constexpr std::string_view ModernEmblemName = "favicon.svg";

struct SiteFile {
  std::string_view name;
  std::string_view content;
};

// The stylesheet, the search script, favicon.svg and the icons A.svg, F.svg, I.svg, B.svg and S.svg.
const SiteFile* ModernSiteFiles(std::size_t& count);

// Writes each site file that is missing or differs, in the current directory of `fs`, under a temporary name
// renamed into place. Ok, or the failure of the one that could not be written.
Status WriteModernSiteFiles(FileSystem& fs);

}  // namespace kleinweb

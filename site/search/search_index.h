// The site's search index in suche/, merged from the word files of every issue directory of the current
// directory (site/search/search_words.h) and read by the search script (site/modern/modern_site_files.cpp). All numbers
// in the part files are varints (7 bits a byte, low bits first, the high bit set when a byte follows).
//
//   suche/index.json   {"format":2,"build":"B","ads":N,"adsPerList":500,"parts":{"lo":"6c6f.bin",...}}
//   suche/B/KEY.bin    the words beginning with the part's key (their first two characters), in order;
//                      each word: its length in bytes, its UTF-8 bytes, its count of ads, the byte
//                      length of its ad list, then the ad numbers as differences (the first from 0)
//   suche/B/M.json     ads M*500 to M*500+499: [[url, title, issue, line, excerpt], ...]
//
// Ads are numbered newest issue first (issue directories in falling name order), in each issue in the
// order of its pages. B, the build, is a hash of the build's files. A build writes its files into the
// new directory B, then replaces index.json, which names B, as a whole (publish/whole_file_replacement.h), then removes the build it replaced: a reader of
// the site finds at every moment the old index or the new one, each whole. Directories of builds that
// index.json does not name, left by a run that was killed, and stale copies of index.json are removed
// by the next build. A build that comes out as the one index.json names leaves everything as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kleinweb {

inline constexpr std::string_view SearchDirectoryName = "suche";
inline constexpr std::size_t SearchAdsPerList = 500;

struct SearchIndexFigures {
  std::size_t issues = 0;
  std::size_t ads = 0;
  std::size_t words = 0;
  std::size_t parts = 0;
};

// Builds the index anew in the current directory of `fs`. The caller holds the site's lock (the
// overview page's). Stop signals wait until the build has ended, so that a stopped run leaves the old
// index or the new one and no temporary file. Refused, its message saying why (German, UTF-8), when the
// index could not be built; the old index then stays as it was.
Status BuildSearchIndex(FileSystem& fs, SearchIndexFigures* figures = nullptr);

}  // namespace kleinweb

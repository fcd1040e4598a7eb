// The beginnings of a segment of the site's search index (the files suche/S/bHH.json, laid out in
// site/search/search_index.h): for each query word whose usual way through the index (the word parts
// of the keys it begins and the inner file and word parts of the keys it is found inside) would load
// many bytes, its matches worked out ahead: per ad the best score the word gives it, so that the search
// loads one file instead of many word parts and ranks and counts exactly as through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/status.h"
#include "site/search/search_head.h"

namespace kleinweb {

struct BeginningLimits {
  // A word is worked out ahead when its usual way loads at least this many bytes of the segment's
  // files and its file of scores would take at most three quarters of them; the costliest first, at
  // most `mostWords` of them, their files together at most `mostShare` times the bytes of the
  // segment's other files.
  std::size_t floorBytes = 48 * 1024;
  std::size_t mostWords = 256;
  double mostShare = 0.1;
};

// Writes the beginnings of the segment in the directory `path`, whose word parts, inner files and
// meta.json are written (`segment.bytes` counting all its files), and lists them in `segment.beginnings` (sorted), adding their bytes to
// `segment.bytes`. Refused when a file cannot be read or written or is not of its layout.
Status WriteBeginnings(FileSystem& fs, const std::string& path, HeadSegment& segment,
                       const BeginningLimits& limits = BeginningLimits());

}  // namespace kleinweb

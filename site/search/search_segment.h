// One segment of the site's search index (the files of suche/S/, laid out in site/search/search_index.h),
// built from the word files of its issues.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "site/search/search_head.h"

namespace kleinweb {

struct SegmentIssue {
  std::string dir;       // the issue's directory
  std::string wordFile;  // the path of its word file
};

// Writes the segment of `issues` (newest first) into the directory `path`, which exists and is empty.
// Fills `segment` (its issues, their counts and the bytes written). Refused when a file cannot be read
// or written, or a word file is not of its layout (the message names it).
Status BuildSegment(FileSystem& fs, const std::string& path, const std::vector<SegmentIssue>& issues,
                    HeadSegment& segment);

// The end of the word file `path` (its counts and hash); `readable` false when it has none.
Status ReadWordFileEndOf(FileSystem& fs, const std::string& path, WordFileEnd& end, bool& readable);

}  // namespace kleinweb

// The run state: everything one conversion run shares between its steps. The run driver owns one
// RunState and hands it to each step; a test can build one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/status_lines.h"
#include "index/index_file.h"
#include "platform/byte_file.h"
#include "walk/ad_window.h"
#include "walk/issue_names.h"
#include "walk/memo_state.h"
#include "publish/page_output.h"
#include "publish/temporary_group.h"
#include "table/dbf_table.h"
#include "table/memo_file.h"
#include "text/short_string.h"

namespace kleinweb {

// The walk's reads ahead (walk/ad_reads.h): what the thread holds and where the look-ahead stands, known
// only to the reading seam.
struct AdReadsAhead;
struct AdReadsAheadDeleter {
  void operator()(AdReadsAhead* reads) const;
};

struct RunState {
  ScreenRow screen;

  IssueNames issue;

  // The walk's reads ahead (walk/ad_reads.h), when readsAhead allows them: present while they run.
  // Declared before the files they serve, so that they outlive them.
  bool readsAhead = true;
  std::unique_ptr<AdReadsAhead, AdReadsAheadDeleter> adReads;

  // Tables, index, files.
  DbfTable issueTable;
  DbfTable categoryTable;
  IndexFile keyIndex;
  std::string keyIndexPath;  // the temporary index's name, deleted at the end of every run
  TemporaryGroup indexGroup;  // the temporary index's group in the current directory
  PageOutput page;

  // Overview page merge.
  ShortString overviewLine;
  std::int32_t tailStart = 0;
  std::int32_t tailLength = 0;

  AdWindow ad;
  MemoState memo;
};

}  // namespace kleinweb

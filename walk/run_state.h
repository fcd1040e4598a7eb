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
#include "walk/ad_source.h"
#include "walk/ad_window.h"
#include "walk/issue_names.h"
#include "walk/memo_state.h"
#include "publish/page_output.h"
#include "publish/temporary_group.h"
#include "table/dbf_table.h"
#include "table/memo_file.h"
#include "text/short_string.h"

namespace kleinweb {

struct RunState {
  ScreenRow screen;

  IssueNames issue;

  // Declared before the memo state: the reads ahead serve its memo file.
  AdSource source;

  DbfTable categoryTable;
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

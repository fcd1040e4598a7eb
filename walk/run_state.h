// The run state: the parts one conversion run shares between its steps, as the run driver holds them.
// Each step takes the parts it needs; a test can build a run state of its own, or the parts alone.
#pragma once

#include <string>

#include "console/status_lines.h"
#include "publish/page_output.h"
#include "publish/temporary_group.h"
#include "table/dbf_table.h"
#include "walk/ad_source.h"
#include "walk/ad_window.h"
#include "walk/category_lookup.h"
#include "walk/issue_names.h"
#include "walk/memo_state.h"

namespace kleinweb {

struct RunState {
  RunState(FileSystem& fileSystem, TextScreen& textScreen)
      : files(fileSystem), screen(textScreen), page(fileSystem) {}

  FileSystem& files;
  ScreenRow screen;
  IssueNames issue;

  // Declared before the memo state: the reads ahead serve its memo file.
  AdSource source;

  CategoryTable categoryTable;
  std::string keyIndexPath;   // the temporary index's name, deleted at the end of every run
  TemporaryGroup indexGroup;  // the temporary index's group in the current directory
  PageOutput page;
  AdWindow ad;
  MemoState memo;
};

}  // namespace kleinweb

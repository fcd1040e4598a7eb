// The numbered ad pages 1.htm, 2.htm, ... split by byte count, and each ad's entry in the contents frame.
#pragma once

#include <cstdint>

#include "publish/page_output.h"
#include "text/page_text.h"
#include "walk/ad_window.h"
#include "walk/issue_names.h"
#include "walk/memo_state.h"

namespace kleinweb {

class ClassicAdPages {
 public:
  void StartPageIfDue(PageOutput& page, const IssueNames& issue);
  void WriteContentsEntry(PageOutput& page, const AdWindow& ad);
  // Rows 1 to 14 of the ad's block, the memo text (ConvertMemo) as row 13.
  void WriteAdBlock(PageOutput& page, MemoState& memo, const AdWindow& ad, std::int32_t count);

 private:
  PageText& Scratch();

  // One text reused for every piece of every ad, so that the walk does not allocate per ad.
  PageText scratch_;
};

}  // namespace kleinweb

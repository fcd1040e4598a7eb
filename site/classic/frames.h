// The issue's frameset page inhalt.htm and its two frames: the contents frame il.htm and the category
// index frame ir.htm, with the main-category and category headings.
#pragma once

#include <string>

#include "publish/page_output.h"
#include "walk/ad_window.h"
#include "walk/category_lookup.h"
#include "walk/issue_names.h"

namespace kleinweb {

class ClassicFrames {
 public:
  void WriteFrameset(PageOutput& page, const IssueNames& issue);
  void BeginFramePages(PageOutput& page, const IssueNames& issue);
  // The headings of the current ad's category when it begins one, looked up in `categories`.
  void WriteCategoryHeadings(PageOutput& page, AdWindow& ad, CategoryTable& categories);
  void EndFramePages(PageOutput& page);

 private:
  std::string& Scratch();
  void WriteMainHeading(PageOutput& page, const AdWindow& ad);
  void WriteHeadings(PageOutput& page, AdWindow& ad);

  // One text reused for every heading, so that a run of ads does not allocate per heading.
  std::string scratch_;
};

}  // namespace kleinweb

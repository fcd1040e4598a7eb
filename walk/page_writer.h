// The seam between the walk and the pages it writes: the walk calls one PageWriter, and each kind of
// site is one implementation of it. The classic writer makes the frameset, its two frames, the numbered
// ad pages and bku.htm (ISO-8859-1, as the old converter wrote them); the modern writer makes HTML5
// pages in UTF-8 with one stylesheet (site/modern/modern_pages.h).
//
// The run driver calls, in this order: AnnounceOverview before the walk, BeginIssue once the issue
// directory is there, WriteAd for every ad in key order with the ad window stepped to it, EndIssue after
// the last ad, PrepareOverview only when every page was written without a failure, and UpdateSearch
// once the overview page and the pages have their places. The writer writes
// through the page output's files (pageFile, contentsFile, categoryIndexFile), which may write behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/status_lines.h"
#include "publish/page_output.h"
#include "publish/whole_file_replacement.h"
#include "table/dbf_table.h"
#include "walk/ad_window.h"
#include "walk/category_lookup.h"
#include "walk/issue_names.h"
#include "walk/memo_state.h"

namespace kleinweb {

class PageWriter {
 public:
  virtual ~PageWriter() = default;
  // The status lines of the overview page, as the page stands in `files` before the walk.
  virtual void AnnounceOverview(ScreenRow& screen, FileSystem& files) = 0;
  virtual void BeginIssue(PageOutput& page, const IssueNames& issue) = 0;
  // The ad ad.recordCounter of `count`: its page, its category's headings (looked up in `categories`),
  // its entry and its block with its memo.
  virtual void WriteAd(PageOutput& page, const IssueNames& issue, AdWindow& ad, MemoState& memo,
                       CategoryTable& categories, std::int32_t count) = 0;
  // Ends every page of the issue and closes the files.
  virtual void EndIssue(PageOutput& page, const AdWindow& ad) = 0;
  // Writes the overview page with the issue entered into a copy that waits in `copy` to take the
  // page's place with the issue's pages (publish/issue_commit.h); nothing waits when the page lists
  // the issue already. Everything else the pages link to is provided here too. The caller holds the
  // site's lock. Refused, its message saying why (German, UTF-8), when the page could not be updated;
  // it is then as it was and nothing waits.
  virtual Status PrepareOverview(ScreenRow& screen, PageOutput& page, const IssueNames& issue,
                                 PreparedCopy& copy) = 0;
  // Whether UpdateSearch builds a search index: the commit's journal notes it, so that the run that
  // finishes a commit a kill interrupted builds the index that commit still owed.
  virtual bool HasSearch() const = 0;
  // Brings the site's search in `files` up to date, and whatever else needs the issue's pages in their
  // places, once they and the overview page have them; the caller holds the site's lock. Refused, its
  // message saying why (German, UTF-8); the search is then as it was.
  virtual Status UpdateSearch(ScreenRow& screen, FileSystem& files) = 0;
  // The overview page's name, for the run's messages.
  virtual std::string_view OverviewName() const = 0;
};

// `installation`: where the images and the help page the pages link to are read from.
std::unique_ptr<PageWriter> MakeClassicPageWriter(FileSystem& installation);
// `buildsSearchIndex`: false for the runs of an archive run, which builds the index once at its end.
std::unique_ptr<PageWriter> MakeModernPageWriter(bool buildsSearchIndex = true);

}  // namespace kleinweb

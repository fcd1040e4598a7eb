// The classic site behind the page-writer seam: the frameset, its frames, the ad pages and bku.htm.
#include "site/classic/ad_pages.h"
#include "site/classic/frames.h"
#include "publish/output_writer.h"
#include "site/classic/overview_page.h"
#include "walk/page_writer.h"
#include "site/classic/site_assets.h"

namespace kleinweb {

namespace {

class ClassicPages final : public PageWriter {
 public:
  void AnnounceOverview(RunState& run) override { AnnounceOverviewUpdate(run); }

  void BeginIssue(RunState& run) override {
    frames_.WriteFrameset(run.page, run.issue);
    frames_.BeginFramePages(run.page, run.issue);
  }

  void WriteAd(RunState& run, std::int32_t count) override {
    adPages_.StartPageIfDue(run.page, run.issue);
    frames_.WriteCategoryHeadings(run.page, run.ad, run.categoryTable);
    adPages_.WriteContentsEntry(run.page, run.ad);
    adPages_.WriteAdBlock(run.page, run.memo, run.ad, count);
  }

  void EndIssue(RunState& run) override {
    frames_.EndFramePages(run.page);
    WriteText(run.page, run.page.pageFile, "</BODY></HTML>", Counted);  // ends the last ad page
    run.page.pageFile.Close();
    run.page.contentsFile.Close();
    run.page.categoryIndexFile.Close();
  }

  // The files the pages link to are provided beside bku.htm first: a run that cannot write them
  // leaves bku.htm as it was.
  bool MergeOverview(RunState& run, std::string& problem) override {
    return ProvideClassicAssets(AssetSourceDirectories(), problem) && MergeOverviewPage(run, problem);
  }

  bool UpdateSearch(RunState&, std::string&) override { return true; }  // the classic site has no search

  std::string_view OverviewName() const override { return OverviewPageName; }

 private:
  ClassicFrames frames_;
  ClassicAdPages adPages_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeClassicPageWriter() { return std::make_unique<ClassicPages>(); }

}  // namespace kleinweb

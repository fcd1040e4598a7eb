// The classic site behind the page-writer seam: the frameset, its frames, the ad pages and bku.htm.
#include "publish/output_writer.h"
#include "site/classic/ad_pages.h"
#include "site/classic/frames.h"
#include "site/classic/overview_page.h"
#include "site/classic/site_assets.h"
#include "walk/page_writer.h"

namespace kleinweb {

namespace {

class ClassicPages final : public PageWriter {
 public:
  explicit ClassicPages(FileSystem& installation) : installation_(installation) {}

  void AnnounceOverview(ScreenRow& screen, FileSystem& files) override {
    AnnounceOverviewUpdate(screen, files);
  }

  void BeginIssue(PageOutput& page, const IssueNames& issue) override {
    frames_.WriteFrameset(page, issue);
    frames_.BeginFramePages(page, issue);
  }

  void WriteAd(PageOutput& page, const IssueNames& issue, AdWindow& ad, MemoState& memo, CategoryTable& categories,
               std::int32_t count) override {
    adPages_.StartPageIfDue(page, issue);
    frames_.WriteCategoryHeadings(page, ad, categories);
    adPages_.WriteContentsEntry(page, ad);
    adPages_.WriteAdBlock(page, memo, ad, count);
  }

  void EndIssue(PageOutput& page, const AdWindow&) override {
    frames_.EndFramePages(page);
    WriteText(page, page.pageFile, "</BODY></HTML>", Counted);  // ends the last ad page
    page.pageFile.Close();
    page.contentsFile.Close();
    page.categoryIndexFile.Close();
  }

  // The files the pages link to are provided beside bku.htm first: a run that cannot write them
  // leaves bku.htm as it was.
  Status PrepareOverview(ScreenRow& screen, PageOutput& page, const IssueNames& issue, PreparedCopy& copy) override {
    if (Status provided = ProvideClassicAssets(page.files, installation_, AssetSourceDirectories()); !provided.IsOk()) {
      return provided;
    }
    return PrepareOverviewPage(screen, page, issue, merge_, copy);
  }

  // The classic site has no search.
  bool HasSearch() const override { return false; }
  Status UpdateSearch(ScreenRow&, FileSystem&) override { return Status(); }

  std::string_view OverviewName() const override { return OverviewPageName; }

 private:
  FileSystem& installation_;
  ClassicFrames frames_;
  ClassicAdPages adPages_;
  OverviewMerge merge_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeClassicPageWriter(FileSystem& installation) {
  return std::make_unique<ClassicPages>(installation);
}

}  // namespace kleinweb

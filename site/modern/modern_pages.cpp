#include "site/modern/modern_pages.h"

#include <string>
#include <string_view>

#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "site/modern/issue_neighbours.h"
#include "site/modern/modern_html_page.h"
#include "site/modern/modern_memo.h"
#include "site/modern/modern_overview.h"
#include "site/search/search_index.h"
#include "site/search/search_page_parts.h"
#include "site/search/search_words.h"
#include "site/search/word_file_work.h"
#include "text/utf8_html.h"
#include "walk/category_lookup.h"
#include "walk/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::string_view Root = "../";
constexpr std::string_view OverviewLink = "../index.html";
constexpr std::string_view OverviewCrumb = "\u00dcbersicht";

// The top link to the next page is written before the page knows whether another follows; on the last
// page these bytes take its place, padded with spaces to its length.
constexpr std::string_view LastPageMark = "<span class=\"ende\">letzte Seite</span>";

std::string PageName(std::int32_t page) { return std::to_string(page) + ".html"; }

// "01/1997" as UTF-8 HTML.
std::string IssueShown(const IssueNames& issue) {
  std::string shown;
  AppendUtf8Html(shown, issue.issueMonth);
  shown += '/';
  AppendUtf8Html(shown, issue.issueYear);
  return shown;
}

// "Januar 1997"; a month that is no number from 01 to 12 is shown as it is.
std::string IssueDate(const IssueNames& issue) {
  static constexpr std::string_view Months[] = {"Januar",    "Februar", "M\u00e4rz", "April",
                                                "Mai",       "Juni",    "Juli",      "August",
                                                "September", "Oktober", "November",  "Dezember"};
  std::string date;
  const std::string& month = issue.issueMonth;
  if (month.size() == 2 && month[0] >= '0' && month[0] <= '1' && month[1] >= '0' && month[1] <= '9' &&
      (month[0] - '0') * 10 + (month[1] - '0') >= 1 && (month[0] - '0') * 10 + (month[1] - '0') <= 12) {
    date += Months[(month[0] - '0') * 10 + (month[1] - '0') - 1];
  } else {
    AppendUtf8Html(date, month);
  }
  date += ' ';
  AppendUtf8Html(date, issue.issueYear);
  return date;
}

void AppendIcon(std::string& html, std::uint8_t type) {
  html += "<img src=\"../";
  html += AdTypeLetter(type);
  html += ".svg\" width=\"24\" height=\"24\" alt=\"";
  AppendUtf8Html(html, AdTypeName(type));
  html += "\">";
}

void AppendPageLink(std::string& html, std::int32_t page, std::string_view rel, std::string_view text) {
  html += "<a rel=\"";
  html += rel;
  html += "\" href=\"";
  html += PageName(page);
  html += "\">";
  html += text;
  html += "</a>";
}

std::string NextPageLink(std::int32_t page) {
  std::string link;
  AppendPageLink(link, page + 1, "next", "n\u00e4chste Seite \u2192");
  return link;
}

// The heading text of a category: its code and its name.
void AppendCategoryName(std::string& html, const AdWindow& ad) {
  html += "<span class=\"code\">";
  AppendUtf8Html(html, ad.categoryCode);
  html += "</span> ";
  AppendUtf8Html(html, ad.categoryText);
}

void AppendMainCategoryName(std::string& html, const std::string& mainCategory) {
  if (mainCategory.empty()) html += "(ohne Hauptrubrik)";
  else AppendUtf8Html(html, mainCategory);
}

// A category's heading on an ad page: its code and name, then `note` (" (Fortsetzung)" where a page
// carries the category on), then its main category; with the anchor `id` where one is given.
void AppendCategoryHeading(std::string& html, const AdWindow& ad, std::string_view id, std::string_view note) {
  html += "<h2 class=\"rubrik\"";
  if (!id.empty()) {
    html += " id=\"";
    html += id;
    html += '"';
  }
  html += '>';
  AppendCategoryName(html, ad);
  html += note;
  html += "<span class=\"haupt-name\">";
  AppendMainCategoryName(html, ad.mainCategory);
  html += "</span></h2>\n";
}

// The issue page, gathered while the walk runs and written once the counts are known: each main
// category with its count, each category with its count, linked to the place on the ad pages where its
// first ad stands.
class IssueContents {
 public:
  void Clear() {
    tree_.clear();
    mainItems_.clear();
    categoryLink_.clear();
    mainName_.clear();
    mainCount_ = categoryCount_ = ads_ = 0;
    anyMain_ = anyCategory_ = false;
  }

  void BeginMainCategory(const std::string& name) {
    EndCategory();
    EndMainCategory();
    mainName_ = name;
    anyMain_ = true;
  }

  // The category of `ad` begins on page `page`, where its heading holds the anchor `anchor`.
  void BeginCategory(const AdWindow& ad, std::int32_t page, const std::string& anchor) {
    EndCategory();
    categoryLink_ = "<li><a href=\"" + PageName(page) + "#" + anchor + "\">";
    AppendCategoryName(categoryLink_, ad);
    categoryLink_ += "</a>";
    firstPage_ = page;
    anyCategory_ = true;
  }

  // The current ad stands on page `page`.
  void CountAd(std::int32_t page) {
    lastPage_ = page;
    ++categoryCount_;
    ++mainCount_;
    ++ads_;
  }

  std::int64_t Ads() const { return ads_; }

  // The rubric tree as HTML, every category and main category closed.
  const std::string& Tree() {
    EndCategory();
    EndMainCategory();
    return tree_;
  }

 private:
  void EndCategory() {
    if (!anyCategory_) return;
    mainItems_ += categoryLink_;
    mainItems_ += " <span class=\"zahl\">";
    mainItems_ += AdCountText(categoryCount_);
    mainItems_ += firstPage_ == lastPage_
                      ? ", Seite " + std::to_string(firstPage_)
                      : ", Seiten " + std::to_string(firstPage_) + "\u2013" + std::to_string(lastPage_);
    mainItems_ += "</span></li>\n";
    categoryCount_ = 0;
    anyCategory_ = false;
  }

  void EndMainCategory() {
    if (!anyMain_) return;
    tree_ += "<section class=\"haupt\">\n<h3>";
    AppendMainCategoryName(tree_, mainName_);
    tree_ += " <span class=\"zahl\">";
    tree_ += AdCountText(mainCount_);
    tree_ += "</span></h3>\n<ul class=\"rubriken\">\n";
    tree_ += mainItems_;
    tree_ += "</ul>\n</section>\n";
    mainItems_.clear();
    mainCount_ = 0;
    anyMain_ = false;
  }

  std::string tree_;
  std::string mainItems_;
  std::string categoryLink_;
  std::string mainName_;
  std::int64_t mainCount_ = 0;
  std::int64_t categoryCount_ = 0;
  std::int32_t firstPage_ = 0;  // the pages the current category's ads stand on
  std::int32_t lastPage_ = 0;
  std::int64_t ads_ = 0;
  bool anyMain_ = false;
  bool anyCategory_ = false;
};

class ModernIssuePages final : public PageWriter {
 public:
  explicit ModernIssuePages(bool buildsSearchIndex)
      : buildsSearchIndex_(buildsSearchIndex), wordFile_(WordWorkPaysOwnThread()) {}

  void AnnounceOverview(ScreenRow& screen, FileSystem& files) override {
    AnnounceModernOverview(screen, files);
  }

  void BeginIssue(PageOutput& page, const IssueNames& issue) override {
    contents_.Clear();
    issue_ = issue;
    CreateNamedPage(page, issue.issueName, page.contentsFile, "index.html");
    page.wordFile.ReportFailuresTo(page.contentsFile.FailuresReportedTo());  // where the run's pages report
    CreateNamedPage(page, issue.issueName, page.wordFile, IssueWordFileName);
    std::string year, month, shown;
    AppendUtf8Text(year, issue.issueYear);
    AppendUtf8Text(month, issue.issueMonth);
    AppendUtf8Text(shown, issue.issueMonth + "/" + issue.issueYear);
    wordFile_.Head(year, month, shown);
  }

  void WriteAd(PageOutput& page, const IssueNames& issue, AdWindow& ad, MemoState& memo, CategoryTable& categories,
               std::int32_t /*count*/) override {
    const bool beginsCategory = LookUpAdCategory(ad, categories);
    if (NewPageDue(page)) StartPage(page, issue, ad, !beginsCategory);
    if (beginsCategory) WriteCategoryHeading(page, ad);
    contents_.CountAd(page.pageNumber);
    WriteArticle(page, memo, ad);
    DecidePageSplit(page);
  }

  void EndIssue(PageOutput& page, const AdWindow& /*ad*/) override {
    if (page.pageNumber > 0) EndPage(page, false);
    WriteIssuePage(page);
    page.contentsFile.Close();
    wordFile_.End();
    WriteWordFileBytes(page, wordFile_.Finish());
    page.wordFile.Close();
  }

  Status PrepareOverview(ScreenRow& screen, PageOutput& page, const IssueNames& issue, PreparedCopy& copy) override {
    return PrepareModernOverview(screen, page.files, issue, contents_.Ads(), copy, merge_);
  }

  bool HasSearch() const override { return buildsSearchIndex_; }

  // The neighbours' links, which need the issue's page in its place, then the search.
  Status UpdateSearch(ScreenRow& screen, FileSystem& files) override {
    Status linked = WriteModernNeighbourLinks(files, merge_);
    merge_ = ModernOverviewMerge{};
    if (!buildsSearchIndex_) return linked;
    Status built = UpdateModernSearchIndex(screen, files);
    return linked.IsOk() ? built : linked;
  }

  std::string_view OverviewName() const override { return ModernOverviewName; }

 private:
  // One text reused for every piece, so that the walk does not allocate per ad.
  std::string& Scratch() {
    scratch_.clear();
    return scratch_;
  }

  void WriteIssuePage(PageOutput& page) {
    const std::string shown = IssueShown(issue_);
    std::string html;
    AppendModernHead(html, "Bastel-Kurier " + shown, Root, {{OverviewLink, OverviewCrumb}, {{}, shown}});
    html += "<h1>Bastel-Kurier ";
    html += shown;
    html += "</h1>\n<p class=\"datum\">Ausgabe ";
    html += IssueDate(issue_);
    html += " \u00b7 ";
    html += AdCountText(contents_.Ads());
    if (page.pageNumber == 1) html += " auf einer Seite";
    if (page.pageNumber > 1) html += " auf " + std::to_string(page.pageNumber) + " Seiten";
    html += "</p>\n";
    html += IssueNeighbourLine(nullptr, nullptr);
    AppendSearchForm(html);
    if (page.pageNumber > 0) {
      html += "<p><a href=\"1.html\">Alle Anzeigen der Ausgabe lesen, ab Seite 1</a></p>\n";
    }
    html += "<nav aria-labelledby=\"rubriken\">\n<h2 id=\"rubriken\">Rubriken</h2>\n";
    html += contents_.Tree();
    html += "</nav>\n";
    AppendModernTail(html, Root);
    WriteText(page, page.contentsFile, html, Direct);
  }

  void StartPage(PageOutput& page, const IssueNames& issue, const AdWindow& ad, bool continuesCategory) {
    if (page.pageNumber > 0) EndPage(page, true);
    page.pageNumber += 1;
    page.pageBytes = 0;
    CreateAdPage(page, issue.issueName, ".html");

    std::string& html = Scratch();
    const std::string shown = IssueShown(issue);
    const std::string pageText = "Seite " + std::to_string(page.pageNumber);
    AppendModernHead(html, "Bastel-Kurier " + shown + ", " + pageText, Root,
                     {{OverviewLink, OverviewCrumb}, {"index.html", shown}, {{}, pageText}});
    html += "<h1>Bastel-Kurier ";
    html += shown;
    html += ", ";
    html += pageText;
    html += "</h1>\n";
    AppendSearchForm(html);
    html += "<nav class=\"blaettern\" aria-label=\"Seiten oben\">";
    AppendPageNavigation(html, page.pageNumber);
    const std::size_t next = html.size();
    html += NextPageLink(page.pageNumber);
    html += "</nav>\n";
    nextLinkAt_ = page.pageFile.Position() + static_cast<std::int64_t>(next);
    if (continuesCategory) {
      AppendCategoryHeading(html, ad, {}, " (Fortsetzung)");
    }
    WriteText(page, page.pageFile, html, Counted);
  }

  // The links every ad page starts its navigation with: the page before, and the issue page.
  static void AppendPageNavigation(std::string& html, std::int32_t number) {
    if (number > 1) AppendPageLink(html, number - 1, "prev", "\u2190 vorige Seite");
    else html += "<span class=\"ende\">erste Seite</span>";
    html += " <a href=\"index.html\">Inhalt der Ausgabe</a> ";
  }

  void EndPage(PageOutput& page, bool another) {
    std::string& html = Scratch();
    html += "<nav class=\"blaettern\" aria-label=\"Seiten unten\">";
    AppendPageNavigation(html, page.pageNumber);
    html += another ? NextPageLink(page.pageNumber) : std::string(LastPageMark);
    html += "</nav>\n";
    AppendModernTail(html, Root);
    WriteText(page, page.pageFile, html, Counted);
    if (!another) {
      std::string mark(LastPageMark);
      mark.resize(NextPageLink(page.pageNumber).size(), ' ');
      const std::int64_t end = page.pageFile.Position();
      page.pageFile.Seek(nextLinkAt_);
      page.pageFile.Write(mark);
      page.pageFile.Seek(end);
    }
    page.pageFile.Close();
  }

  void WriteCategoryHeading(PageOutput& page, AdWindow& ad) {
    const MainCategoryStep step = StepMainCategory(ad);
    if (step.begins) contents_.BeginMainCategory(ad.mainCategory);
    std::string anchor = "r";
    AppendUtf8UrlPiece(anchor, ad.categoryCode);
    contents_.BeginCategory(ad, page.pageNumber, anchor);
    std::string& html = Scratch();
    AppendCategoryHeading(html, ad, anchor, {});
    WriteText(page, page.pageFile, html, Counted);
  }

  static void AppendTitle(std::string& html, const AdWindow& ad) {
    if (!ad.Titelthem.empty()) {
      AppendUtf8Html(html, ad.Titelthem);
    } else {
      html += "Anzeige ";
      AppendUtf8Html(html, CategoryCodeOfKey(ad.currentKey) + "-" + AdNumberOfKey(ad.currentKey));
    }
  }

  void WriteArticle(PageOutput& page, MemoState& memo, const AdWindow& ad) {
    std::string& html = Scratch();
    const std::string anchor = ModernAdAnchor(ad);
    html += "<article class=\"typ-";
    html += AdTypeLetter(ad.currentType);
    html += "\">\n<h3 id=\"";
    html += anchor;
    html += "\">";
    AppendTitle(html, ad);
    html += "</h3>\n<p class=\"art\">";
    // The icon's alternative text names the type; the same word beside it is for the eye only.
    AppendIcon(html, ad.currentType);
    html += " <span aria-hidden=\"true\">";
    AppendUtf8Html(html, AdTypeName(ad.currentType));
    html += "</span> \u00b7 Nr. <span class=\"nummer\">";
    AppendUtf8Html(html, CategoryCodeOfKey(ad.currentKey) + "-" + AdNumberOfKey(ad.currentKey));
    html += "</span><br>\n";
    AppendUtf8Html(html, ad.mainCategory);
    html += " \u203a ";
    AppendUtf8Html(html, ad.categoryText);
    html += "</p>\n";
    AppendAddress(html, ad);

    BeginSearchEntry(page, ad);
    MemoPieceReader pieces(memo, page, ad);
    std::string_view piece;
    bool anyMemo = false;
    while (pieces.Next(piece)) {
      if (!anyMemo) html += "<div class=\"memo\">";
      anyMemo = true;
      memoPlain_.clear();
      memoConverter_.Convert(piece, html, memoPlain_);
      wordFile_.AppendMemoPiece(memoPlain_);
      // The page takes the memo's HTML piece by piece, each about a read buffer's length.
      if (html.size() >= BufferSize) {
        WriteText(page, page.pageFile, html, Counted);
        html.clear();
      }
    }
    if (anyMemo) {
      memoPlain_.clear();
      memoConverter_.Finish(html, memoPlain_);
      wordFile_.AppendMemoPiece(memoPlain_);
      html += "</div>\n";
    }
    html += "<p class=\"verweise\"><a href=\"#";
    html += anchor;
    html += "\">Link zu dieser Anzeige</a> <a href=\"#kopf\">\u2191 nach oben</a></p>\n</article>\n";
    WriteText(page, page.pageFile, html, Counted);
    EndSearchEntry(page);
  }
  // The ad's entry in the issue's word file: what the search shows of it and the words it is found by.
  // Its memo words follow in pieces, as the memo is converted.
  void BeginSearchEntry(const PageOutput& page, const AdWindow& ad) {
    const std::string number = CategoryCodeOfKey(ad.currentKey) + "-" + AdNumberOfKey(ad.currentKey);
    const std::string title = ad.Titelthem.empty() ? "Anzeige " + number : ad.Titelthem;
    const std::string code(CategoryCodeOfKey(ad.currentKey));
    SearchAdFacts facts;
    facts.place = PageName(page.pageNumber) + "#" + ModernAdAnchor(ad);
    facts.number = number;
    facts.type = AdTypeLetter(ad.currentType);
    facts.title = title;
    facts.mainCategory = ad.mainCategory;
    facts.categoryCode = code;
    facts.categoryText = ad.categoryText;
    wordFile_.BeginEntry(facts);
  }

  void EndSearchEntry(PageOutput& page) {
    wordFile_.EndEntry();
    WriteWordFileBytes(page, wordFile_.Done());
  }

  void WriteWordFileBytes(PageOutput& page, std::string& bytes) {
    WriteText(page, page.wordFile, bytes, Direct);
    bytes.clear();
  }

  static void AppendAddress(std::string& html, const AdWindow& ad) {
    const std::string person =
        ad.Vorname.empty() || ad.Name.empty() ? ad.Vorname + ad.Name : ad.Vorname + " " + ad.Name;
    const std::string place = ad.PLZ.empty() || ad.Ort.empty() ? ad.PLZ + ad.Ort : ad.PLZ + " " + ad.Ort;
    const std::string telephone = ad.Telefon.empty() ? std::string() : "Tel " + ad.Telefon;
    const std::string fax = ad.Fax.empty() ? std::string() : "Fax " + ad.Fax;
    bool any = false;
    for (const std::string* line :
         {&ad.Pseudo, &person, &ad.Strasse, &place, &ad.Postland, &telephone, &fax, &ad.Vermerk}) {
      if (line->empty()) continue;
      html += any ? "<br>\n" : "<address>";
      any = true;
      AppendUtf8Html(html, *line);
    }
    if (any) html += "</address>\n";
  }

  bool buildsSearchIndex_;
  ModernOverviewMerge merge_;  // where PrepareOverview put the issue, for its neighbours
  IssueContents contents_;
  IssueNames issue_;             // the issue being written
  std::int64_t nextLinkAt_ = 0;  // where in the current ad page its top link to the next page stands
  WordFileWork wordFile_;  // the word file's bytes, worked out beside the walk
  std::string scratch_;
  MemoConverter memoConverter_;
  std::string memoPlain_;  // the plain text of the memo piece being converted
};

}  // namespace

std::string ModernAdAnchor(const AdWindow& ad) {
  std::string anchor;
  AppendUtf8UrlPiece(anchor, CategoryCodeOfKey(ad.currentKey) + "-" + AdNumberOfKey(ad.currentKey));
  return anchor;
}

std::unique_ptr<PageWriter> MakeModernPageWriter(bool buildsSearchIndex) {
  return std::make_unique<ModernIssuePages>(buildsSearchIndex);
}

}  // namespace kleinweb

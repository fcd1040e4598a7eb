#include "site/modern/modern_pages.h"

#include <string>
#include <string_view>

#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "site/modern/modern_html_page.h"
#include "site/modern/modern_memo.h"
#include "site/modern/modern_overview.h"
#include "site/search/search_index.h"
#include "site/search/search_page_parts.h"
#include "site/search/search_words.h"
#include "text/utf8_html.h"
#include "walk/category_lookup.h"
#include "walk/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::string_view Root = "../";

std::string PageName(std::int32_t page) { return std::to_string(page) + ".html"; }

// "Bastel-Kurier 01/1997" as UTF-8 HTML.
std::string IssueTitle(const IssueNames& issue) {
  std::string title = "Bastel-Kurier ";
  AppendUtf8Html(title, issue.issueMonth);
  title += '/';
  AppendUtf8Html(title, issue.issueYear);
  return title;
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

class ModernIssuePages final : public PageWriter {
 public:
  explicit ModernIssuePages(bool buildsSearchIndex) : buildsSearchIndex_(buildsSearchIndex) {}

  void AnnounceOverview(ScreenRow& screen, FileSystem& files) override {
    AnnounceModernOverview(screen, files);
  }

  void BeginIssue(PageOutput& page, const IssueNames& issue) override {
    CreateNamedPage(page, issue.issueName, page.contentsFile, "index.html");
    std::string& html = Scratch();
    const std::string title = IssueTitle(issue);
    AppendModernHead(html, title, Root,
                     "<nav aria-label=\"Ort\"><a href=\"../index.html\">Ausgaben\u00fcbersicht</a></nav>");
    html += "<main>\n<h1>";
    html += title;
    html += "</h1>\n";
    AppendSearchForm(html);
    html += "<nav class=\"rubriken\" aria-label=\"Rubriken\">\n<ul class=\"baum\">\n";
    WriteText(page, page.contentsFile, html, Direct);
    words_.ReportFailuresTo(page.contentsFile.FailuresReportedTo());  // where the run's pages report
    CreateNamedPage(page, issue.issueName, words_, IssueWordFileName);
    std::string shown;
    AppendUtf8Text(shown, issue.issueMonth + "/" + issue.issueYear);
    WriteText(page, words_, wordFile_.Head(shown), Direct);
  }

  void WriteAd(PageOutput& page, const IssueNames& issue, AdWindow& ad, MemoState& memo, DbfTable& categories,
               std::int32_t /*count*/) override {
    if (NewPageDue(page)) StartPage(page, issue);
    if (LookUpAdCategory(ad, categories)) WriteHeadings(page, ad);
    WriteEntry(page, ad);
    WriteArticle(page, memo, ad);
    DecidePageSplit(page);
  }

  void EndIssue(PageOutput& page, const AdWindow& ad) override {
    if (page.pageNumber > 0) EndPage(page, false);
    std::string& html = Scratch();
    if (ad.mainHeadingWritten) html += "</ul></li>\n</ul></li>\n";
    html += "</ul>\n</nav>\n</main>\n";
    AppendModernTail(html, Root);
    WriteText(page, page.contentsFile, html, Direct);
    page.contentsFile.Close();
    words_.Close();
  }

  Status MergeOverview(ScreenRow& screen, PageOutput& page, const IssueNames& issue) override {
    return MergeModernOverview(screen, page.files, issue);
  }

  Status UpdateSearch(ScreenRow& screen, FileSystem& files) override {
    if (!buildsSearchIndex_) return Status();
    return UpdateModernSearchIndex(screen, files);
  }

  std::string_view OverviewName() const override { return ModernOverviewName; }

 private:
  // One text reused for every piece, so that the walk does not allocate per ad.
  std::string& Scratch() {
    scratch_.clear();
    return scratch_;
  }

  void StartPage(PageOutput& page, const IssueNames& issue) {
    if (page.pageNumber > 0) EndPage(page, true);
    page.pageNumber += 1;
    page.pageBytes = 0;
    CreateAdPage(page, issue.issueName, ".html");

    std::string& html = Scratch();
    const std::string title = IssueTitle(issue);
    std::string pageTitle = title + ", Seite " + std::to_string(page.pageNumber);
    AppendModernHead(html, pageTitle, Root,
                     "<nav aria-label=\"Ort\"><a href=\"../index.html\">Ausgaben\u00fcbersicht</a> "
                     "<a href=\"index.html\">Inhalt der Ausgabe</a></nav>");
    html += "<main>\n<h1>";
    html += pageTitle;
    html += "</h1>\n";
    AppendSearchForm(html);
    if (page.pageNumber > 1) {
      html += "<nav class=\"blaettern\" aria-label=\"Seiten oben\">";
      AppendPageLink(html, page.pageNumber - 1, "prev", "\u2190 vorige Seite");
      html += "</nav>\n";
    }
    WriteText(page, page.pageFile, html, Counted);
  }

  void EndPage(PageOutput& page, bool another) {
    std::string& html = Scratch();
    if (page.pageNumber > 1 || another) {
      html += "<nav class=\"blaettern\" aria-label=\"Seiten unten\">";
      if (page.pageNumber > 1) AppendPageLink(html, page.pageNumber - 1, "prev", "\u2190 vorige Seite");
      if (another) AppendPageLink(html, page.pageNumber + 1, "next", "n\u00e4chste Seite \u2192");
      html += "</nav>\n";
    }
    html += "</main>\n";
    AppendModernTail(html, Root);
    WriteText(page, page.pageFile, html, Counted);
    page.pageFile.Close();
  }

  void WriteHeadings(PageOutput& page, AdWindow& ad) {
    std::string& html = Scratch();
    const MainCategoryStep step = StepMainCategory(ad);
    if (step.begins) {
      if (step.afterAnother) html += "</ul></li>\n</ul></li>\n";
      html += "<li><h2>";
      AppendUtf8Html(html, ad.mainCategory);
      html += "</h2>\n<ul>\n";
    } else {
      html += "</ul></li>\n";
    }
    html += "<li><h3 id=\"r";
    AppendUtf8UrlPiece(html, ad.categoryCode);
    html += "\"><span class=\"code\">";
    AppendUtf8Html(html, ad.categoryCode);
    html += "</span> ";
    AppendUtf8Html(html, ad.categoryText);
    html += "</h3>\n<ul class=\"anzeigen\">\n";
    WriteText(page, page.contentsFile, html, Direct);
  }

  void WriteEntry(PageOutput& page, const AdWindow& ad) {
    std::string& html = Scratch();
    html += "<li><a href=\"";
    html += PageName(page.pageNumber);
    html += '#';
    html += ModernAdAnchor(ad);
    html += "\">";
    AppendIcon(html, ad.currentType);
    html += " <span class=\"nummer\">";
    AppendUtf8Html(html, AdNumberOfKey(ad.currentKey));
    html += "</span> ";
    AppendTitle(html, ad);
    html += "</a></li>\n";
    WriteText(page, page.contentsFile, html, Direct);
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
    html += "<article>\n<h2 id=\"";
    html += ModernAdAnchor(ad);
    html += "\">";
    AppendTitle(html, ad);
    html += "</h2>\n<p class=\"art\">";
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

    memo_.clear();
    ReadMemoBytes(memo, page, ad, memo_);
    if (!memo_.empty()) {
      html += "<div class=\"memo\">";
      AppendMemoHtml(html, memo_);
      html += "</div>\n";
    }
    html += "</article>\n";
    WriteText(page, page.pageFile, html, Counted);
    WriteSearchEntry(page, ad);
  }

  // The ad's entry in the issue's word file: what the search shows of it and the words it is found by.
  void WriteSearchEntry(PageOutput& page, const AdWindow& ad) {
    const std::string number = CategoryCodeOfKey(ad.currentKey) + "-" + AdNumberOfKey(ad.currentKey);
    const std::string title = ad.Titelthem.empty() ? "Anzeige " + number : ad.Titelthem;
    const std::string type(AdTypeName(ad.currentType));
    std::string line;
    AppendUtf8Text(line, type + " \xB7 Nr. " + number + " \xB7 " + ad.mainCategory);
    line += " \u203a ";
    AppendUtf8Text(line, ad.categoryText);
    const std::string lineWords = type + " Nr. " + number + " " + ad.mainCategory + " " + ad.categoryText;
    std::string& record = Scratch();
    wordFile_.AppendEntry(record, MakeSearchEntry(PageName(page.pageNumber) + "#" + ModernAdAnchor(ad), title,
                                                std::move(line), lineWords, MemoPlainText(memo_)));
    WriteText(page, words_, record, Direct);
  }

  static void AppendAddress(std::string& html, const AdWindow& ad) {
    const std::string person = ad.Vorname.empty() || ad.Name.empty() ? ad.Vorname + ad.Name
                                                                        : ad.Vorname + " " + ad.Name;
    const std::string place = ad.PLZ.empty() || ad.Ort.empty() ? ad.PLZ + ad.Ort : ad.PLZ + " " + ad.Ort;
    const std::string telephone = ad.Telefon.empty() ? std::string() : "Tel " + ad.Telefon;
    const std::string fax = ad.Fax.empty() ? std::string() : "Fax " + ad.Fax;
    bool any = false;
    for (const std::string* line : {&ad.Pseudo, &person, &ad.Strasse, &place, &ad.Postland, &telephone, &fax,
                                    &ad.Vermerk}) {
      if (line->empty()) continue;
      html += any ? "<br>\n" : "<address>";
      any = true;
      AppendUtf8Html(html, *line);
    }
    if (any) html += "</address>\n";
  }

  bool buildsSearchIndex_;
  ByteFile words_;  // the issue's word file
  WordFileWriter wordFile_;
  std::string scratch_;
  std::string memo_;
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

// The ad pages 1.htm, 2.htm, ... in the issue directory, and each ad's entry in the contents frame.
//
// A page is not closed after a fixed number of ads: every byte written to it is counted in pageBytes,
// and once, between rows 3 and 4 of each ad's block, the page split (publish/page_output.h) compares
// the count with pageLimit. An ad that finds the page over the limit is still completed on it, and its
// next-ad button already points to the following page, which the next ad opens. pageSwitch carries the
// result:
//
//   1   a new page is due at the next ad (set before the first ad, and by the size test)
//  -1   the current ad opened a new page: the previous ad lies on page pageNumber - 1
//   0   the current ad shares its page with the ad before it
//
// so pageNumber + pageSwitch is the previous ad's page in row 3 (before the test) and the next ad's page
// in row 4 (after it).
#include "site/classic/ad_pages.h"

#include <string>

#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "site/classic/memo_text.h"
#include "text/html_text.h"
#include "text/number_format.h"
#include "text/page_text.h"
#include "walk/record_fields.h"

namespace kleinweb {

namespace {

// A page number as the pages write it: its plain decimal digits.
void AppendPageDigits(PageText& text, std::int64_t page) { AppendWhole(text, page); }

// A link to another ad's anchor with one of the two arrow buttons.
void AppendAdLink(PageText& text, std::int64_t page, std::string_view key, std::uint8_t type,
                  std::string_view button) {
  text += "<A HREF=\"";
  AppendPageDigits(text, page);
  text += ".htm#";
  AppendAdAnchorHtml(text, key, type);
  text += "\"><IMG SRC=\"../";
  text += button;
  text += "\" BORDER=0></A>";
}

}  // namespace

PageText& ClassicAdPages::Scratch() {
  scratch_.Clear();
  return scratch_;
}

void ClassicAdPages::StartPageIfDue(PageOutput& page, const IssueNames& issue) {
  if (!NewPageDue(page)) return;
  page.pageSwitch = -1;
  if (page.pageNumber > 0) {
    WriteText(page, page.pageFile, "</BODY></HTML>", Counted);
    page.pageFile.Close();
  }
  page.pageNumber += 1;
  page.pageBytes = 0;

  CreateAdPage(page, issue.issueName, ".htm");

  PageText& text = Scratch();
  text += "<HTML><HEAD><TITLE>Bastel-Kurier ";
  text += issue.issueMonth;
  text += '/';
  text += issue.issueYear;
  text += "+</TITLE></HEAD><BODY BACKGROUND=\"../backt.jpg\">";
  WriteText(page, page.pageFile, text.View(), Counted);
}

void ClassicAdPages::WriteContentsEntry(PageOutput& page, const AdWindow& ad) {
  PageText& text = Scratch();
  text += "<DD><IMG SRC=\"../";
  text += AdTypeLetter(ad.currentType);
  text += ".gif\" ALIGN=ABSMIDDLE> <A HREF=\"";
  AppendPageDigits(text, page.pageNumber);
  text += ".htm#";
  AppendAdAnchorHtml(text, ad.currentKey, ad.currentType);
  text += "\" TARGET=\"_top\"><I><FONT SIZE=2>";
  AppendHtmlText(text, AdNumberOfKey(ad.currentKey));
  text += "</FONT></I></A> ";
  AppendHtmlText(text, ad.Titelthem);
  WriteText(page, page.contentsFile, text.View(), Direct);
}

// The block's rows go to the page in two pieces, rows 1 to 3 and rows 4 to 12 (with the title), so
// that the size test between them counts exactly the bytes of the rows in front of it.
void ClassicAdPages::WriteAdBlock(PageOutput& page, MemoState& memo, const AdWindow& ad, std::int32_t count) {
  PageText& text = Scratch();
  text += "<A NAME=\"";
  AppendAdAnchorHtml(text, ad.currentKey, ad.currentType);
  text += "\"><TABLE WIDTH=100% BACKGROUND=\"../back.jpg\" CELLPADDING=0 CELLSPACING=0 BORDER=0>";
  text += "<TR><TD WIDTH=194 VALIGN=TOP><A HREF=\"inhalt.htm\"><IMG SRC=\"../butinh.jpg\" BORDER=0></A>";

  // Previous ad: pageSwitch is -1 when this ad opened a page, 0 otherwise.
  if (ad.recordCounter == 1) {
    text += "<IMG SRC=\"../butpfli.jpg\" BORDER=0>";
  } else {
    AppendAdLink(text, std::int64_t{page.pageNumber} + page.pageSwitch, ad.previousKey,
                 ad.previousType, "butpfl.jpg");
  }
  WriteText(page, page.pageFile, text.View(), Counted);

  // The page's size so far: its head, every earlier ad of the page and rows 1 to 3 of this one.
  DecidePageSplit(page);

  // Next ad: pageSwitch is 1 when the next ad will open the following page.
  text.Clear();
  if (ad.recordCounter == count) {
    text += "<IMG SRC=\"../butpfri.jpg\" BORDER=0>";
  } else {
    AppendAdLink(text, std::int64_t{page.pageNumber} + page.pageSwitch, ad.nextKey, ad.nextType,
                 "butpfr.jpg");
  }

  text += "</TD><TD VALIGN=TOP><FONT SIZE=2><IMG SRC=\"../";
  text += AdTypeLetter(ad.currentType);
  text += ".gif\" ALIGN=ABSMIDDLE><B> ";

  AppendHtmlText(text, ad.currentKey);
  text += '-';
  text += AdTypeName(ad.currentType);
  text += "</B><BR>";
  AppendHtmlText(text, ad.mainCategory);
  text += "<BR>";
  AppendHtmlText(text, ad.categoryText);
  text += "</FONT></TD><TD VALIGN=TOP>";

  text += "<TABLE WIDTH=100% CELLPADDING=0 CELLSPACING=0><TR><TD><FONT SIZE=1><B>";
  AppendHtmlText(text, ad.Pseudo);

  text += "</TD><TD><FONT SIZE=1>";
  AppendHtmlText(text, ad.Vorname);
  text += ' ';
  AppendHtmlText(text, ad.Name);
  text += "</TD></TR><TR><TD><FONT SIZE=1>Tel ";

  AppendHtmlText(text, ad.Telefon);
  text += "</TD><TD><FONT SIZE=1>";
  AppendHtmlText(text, ad.Strasse);
  text += "</TD></TR><TR><TD><FONT SIZE=1>Fax ";

  AppendHtmlText(text, ad.Fax);
  text += "</TD><TD><FONT SIZE=1>";
  AppendHtmlText(text, ad.PLZ);
  text += ' ';
  AppendHtmlText(text, ad.Ort);
  text += "</TD></TR><TR><TD><FONT SIZE=1>";

  AppendHtmlText(text, ad.Vermerk);
  text += "</TD><TD><FONT SIZE=1>";
  AppendHtmlText(text, ad.Postland);
  text += "</TD></TR></TABLE></TD></TR></TABLE></A><BR>";

  if (!ad.Titelthem.empty()) {
    text += "<B><U>";
    AppendHtmlText(text, ad.Titelthem);
    text += "</B></U><BR>";
  }
  WriteText(page, page.pageFile, text.View(), Counted);

  ConvertMemo(memo, page, ad);

  WriteText(page, page.pageFile, "<HR>", Counted);
}

}  // namespace kleinweb

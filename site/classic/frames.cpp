// The issue's frameset page and its two frames.
//
// inhalt.htm shows the contents frame il.htm (named X) beside the category index frame ir.htm. The
// contents frame is a nest of definition lists: the outer list opened by its head, in it one list per
// main category (opened by the main heading's second <DD>), in that one list per category (opened by the
// category heading's second <DD>) holding the ads' entries. The tail closes the three lists that are
// open at the end. Every text here is written uncounted (Direct): nothing of these pages belongs to an
// ad page's byte count.
//
// The category of each ad is looked up as walk/category_lookup.h describes.
#include "site/classic/frames.h"

#include <string>

#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "text/html_text.h"
#include "text/number_format.h"
#include "walk/category_lookup.h"
#include "walk/record_fields.h"

namespace kleinweb {

std::string& ClassicFrames::Scratch() {
  scratch_.clear();
  return scratch_;
}

// Main heading (into the contents frame) and main link (into the index frame) for the ad at the walk's
// current position, which names the heading's anchor.
void ClassicFrames::WriteMainHeading(PageOutput& page, const AdWindow& ad) {
  const ShortString anchor = FormatWhole(ad.recordCounter);
  std::string& text = Scratch();
  text += "<DD><A NAME=\"";
  text += anchor;
  text += "\"><FONT SIZE=5>";
  AppendHtmlText(text, ad.mainCategory);
  text += "</FONT></A><DD><DL>";
  WriteText(page, page.contentsFile, text, Direct);

  text.clear();
  text += "<A HREF=\"il.htm#";
  text += anchor;
  text += "\" TARGET=\"X\">";
  AppendHtmlText(text, ad.mainCategory);
  text += "</A><BR>";
  WriteText(page, page.categoryIndexFile, text, Direct);
}

// Closes what the previous heading left open and writes the headings of the category in
// mainCategory, categoryCode and categoryText.
void ClassicFrames::WriteHeadings(PageOutput& page, AdWindow& ad) {
  const MainCategoryStep step = StepMainCategory(ad);
  if (step.begins) {
    if (step.afterAnother) WriteText(page, page.contentsFile, "</DL></DL>", Direct);
    WriteMainHeading(page, ad);
  } else {
    WriteText(page, page.contentsFile, "</DL>", Direct);
  }

  std::string& text = Scratch();
  text += "<DD><A NAME=\"";
  AppendHtmlText(text, ad.categoryCode);
  text += "\"><I>";
  AppendHtmlText(text, ad.categoryCode);
  text += "</I> <FONT SIZE=4>";
  AppendHtmlText(text, ad.categoryText);
  text += "</FONT></A><DD><DL>";
  WriteText(page, page.contentsFile, text, Direct);

  text.clear();
  text += "<A HREF=\"il.htm#";
  AppendHtmlText(text, ad.categoryCode);
  text += "\" TARGET=\"X\"><FONT SIZE=1><I>";
  AppendHtmlText(text, ad.categoryCode);
  text += "</I></A> </FONT><FONT SIZE=2>";
  AppendHtmlText(text, ad.categoryText);
  text += "</FONT><BR>";
  WriteText(page, page.categoryIndexFile, text, Direct);
}

void ClassicFrames::WriteFrameset(PageOutput& page, const IssueNames& issue) {
  CreateNamedPage(page, issue.issueName, page.pageFile, "inhalt.htm");
  std::string text = "<HTML><HEAD><TITLE>Bastel-Kurier ";
  text += issue.issueMonth;
  text += '/';
  text += issue.issueYear;
  text += "</TITLE></HEAD><FRAMESET COLS=\"*,250\"><FRAME SRC=\"il.htm\" NAME=\"X\" SCROLLING=AUTO>";
  WriteText(page, page.pageFile, text, Direct);
  WriteText(page, page.pageFile,
            "<FRAME SRC=\"ir.htm\" SCROLLING=AUTO MARGINWIDTH=1 MARGINHEIGHT=1></FRAMESET></HTML>", Direct);
  page.pageFile.Close();
}

void ClassicFrames::BeginFramePages(PageOutput& page, const IssueNames& issue) {
  CreateNamedPage(page, issue.issueName, page.contentsFile, "il.htm");
  CreateNamedPage(page, issue.issueName, page.categoryIndexFile, "ir.htm");

  std::string text =
      "<HTML><BODY BACKGROUND=\"../back.jpg\"><TABLE><TR><TD><IMG SRC=\"../bku.gif\"></TD><TD><FONT SIZE=4> ";
  text += issue.issueMonth;
  text += '/';
  text += issue.issueYear;
  WriteText(page, page.contentsFile, text, Direct);
  WriteText(page, page.contentsFile,
            "</FONT><BR><FONT SIZE=2><A HREF=\"../bku.htm\" TARGET=\"_top\">Ausgaben\xFC"
            "bersicht</A></FONT></TD></TR></TABLE><DL>",
            Direct);
  WriteText(page, page.categoryIndexFile, "<HTML><BODY BACKGROUND=\"../back.jpg\">", Direct);
}

void ClassicFrames::WriteCategoryHeadings(PageOutput& page, AdWindow& ad, CategoryTable& categories) {
  if (LookUpAdCategory(ad, categories)) WriteHeadings(page, ad);
}

void ClassicFrames::EndFramePages(PageOutput& page) {
  WriteText(page, page.contentsFile, "</DL></DL></DL></BODY></HTML>", Direct);
  WriteText(page, page.categoryIndexFile, "</BODY></HTML>", Direct);
}

}  // namespace kleinweb

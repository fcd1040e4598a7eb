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

#include "walk/category_lookup.h"
#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "walk/record_fields.h"
#include "text/html_text.h"
#include "text/number_format.h"

namespace kleinweb {

namespace {

// One scratch text reused for every heading, so that a run of ads does not allocate per heading.
std::string& Scratch() {
  static std::string text;
  text.clear();
  return text;
}

// Main heading (into the contents frame) and main link (into the index frame) for the ad at the walk's
// current position, which names the heading's anchor.
void WriteMainHeading(RunState& run) {
  const ShortString anchor = FormatWhole(run.ad.recordCounter);
  std::string& text = Scratch();
  text += "<DD><A NAME=\"";
  text += anchor;
  text += "\"><FONT SIZE=5>";
  AppendHtmlText(text, run.ad.mainCategory);
  text += "</FONT></A><DD><DL>";
  WriteText(run.page, run.page.contentsFile, text, Direct);

  text.clear();
  text += "<A HREF=\"il.htm#";
  text += anchor;
  text += "\" TARGET=\"X\">";
  AppendHtmlText(text, run.ad.mainCategory);
  text += "</A><BR>";
  WriteText(run.page, run.page.categoryIndexFile, text, Direct);
}

// Closes what the previous heading left open and writes the headings of the category in
// mainCategory, categoryCode and categoryText.
void WriteHeadings(RunState& run) {
  const MainCategoryStep step = StepMainCategory(run.ad);
  if (step.begins) {
    if (step.afterAnother) WriteText(run.page, run.page.contentsFile, "</DL></DL>", Direct);
    WriteMainHeading(run);
  } else {
    WriteText(run.page, run.page.contentsFile, "</DL>", Direct);
  }

  std::string& text = Scratch();
  text += "<DD><A NAME=\"";
  AppendHtmlText(text, run.ad.categoryCode);
  text += "\"><I>";
  AppendHtmlText(text, run.ad.categoryCode);
  text += "</I> <FONT SIZE=4>";
  AppendHtmlText(text, run.ad.categoryText);
  text += "</FONT></A><DD><DL>";
  WriteText(run.page, run.page.contentsFile, text, Direct);

  text.clear();
  text += "<A HREF=\"il.htm#";
  AppendHtmlText(text, run.ad.categoryCode);
  text += "\" TARGET=\"X\"><FONT SIZE=1><I>";
  AppendHtmlText(text, run.ad.categoryCode);
  text += "</I></A> </FONT><FONT SIZE=2>";
  AppendHtmlText(text, run.ad.categoryText);
  text += "</FONT><BR>";
  WriteText(run.page, run.page.categoryIndexFile, text, Direct);
}

}  // namespace

void WriteFrameset(RunState& run) {
  CreateNamedPage(run.page, run.issueName, run.page.pageFile, "inhalt.htm");
  std::string text = "<HTML><HEAD><TITLE>Bastel-Kurier ";
  text += run.issueMonth;
  text += '/';
  text += run.issueYear;
  text += "</TITLE></HEAD><FRAMESET COLS=\"*,250\"><FRAME SRC=\"il.htm\" NAME=\"X\" SCROLLING=AUTO>";
  WriteText(run.page, run.page.pageFile, text, Direct);
  WriteText(run.page, run.page.pageFile,
            "<FRAME SRC=\"ir.htm\" SCROLLING=AUTO MARGINWIDTH=1 MARGINHEIGHT=1></FRAMESET></HTML>", Direct);
  run.page.pageFile.Close();
}

void BeginFramePages(RunState& run) {
  CreateNamedPage(run.page, run.issueName, run.page.contentsFile, "il.htm");
  CreateNamedPage(run.page, run.issueName, run.page.categoryIndexFile, "ir.htm");

  std::string text =
      "<HTML><BODY BACKGROUND=\"../back.jpg\"><TABLE><TR><TD><IMG SRC=\"../bku.gif\"></TD><TD><FONT SIZE=4> ";
  text += run.issueMonth;
  text += '/';
  text += run.issueYear;
  WriteText(run.page, run.page.contentsFile, text, Direct);
  WriteText(run.page, run.page.contentsFile,
            "</FONT><BR><FONT SIZE=2><A HREF=\"../bku.htm\" TARGET=\"_top\">Ausgaben\xFC"
            "bersicht</A></FONT></TD></TR></TABLE><DL>",
            Direct);
  WriteText(run.page, run.page.categoryIndexFile, "<HTML><BODY BACKGROUND=\"../back.jpg\">", Direct);
}

void WriteCategoryHeadings(RunState& run) {
  if (LookUpAdCategory(run.ad, run.categoryTable)) WriteHeadings(run);
}

void EndFramePages(RunState& run) {
  WriteText(run.page, run.page.contentsFile, "</DL></DL></DL></BODY></HTML>", Direct);
  WriteText(run.page, run.page.categoryIndexFile, "</BODY></HTML>", Direct);
}

}  // namespace kleinweb

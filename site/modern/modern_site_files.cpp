/*
 * Keeps the modern site's shared files (stylesheet, search script, emblem and ad type icons) as
 * text inside the program and brings the copies on disk into line with it. One table, built on
 * first use, pairs each file name with its content; both public functions work from it, one
 * lending it out and the other writing it. The writer compares each file on disk with its content
 * and replaces just those that differ, so a repeated run leaves matching files untouched. It stops
 * at the first replacement that fails and hands that status to its caller.
 */
#include "site/modern/modern_site_files.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "publish/whole_file_replacement.h"
#include "site/search/search_page_parts.h"

namespace kleinweb {

namespace {

// Body text is 1rem (16 px unless the reader chose larger), nothing smaller; no element is wider than
// the screen: long words break, listings scroll inside their own box. The colours are custom properties,
// redefined for a dark screen and for print; every text colour keeps a contrast of at least 4.5:1 on the
// backgrounds it stands on (--mark-text on --mark too, the search's highlight). Each ad type has its
// colour (--typ-a ... --typ-s), the one of its icon, as the bar beside its ads. Links and buttons meant to
// be tapped are at least 24 by 24 pixels. Printed from a link to one ad (N.html#0202-003), a page shows
// that ad alone.
constexpr std::string_view PageStyles = R"css(:root {
  color-scheme: light dark;
  --text: #1d1b16;
  --muted: #4d4638;
  --link: #0a4a86;
  --page: #fbf8f1;
  --box: #f1ebdd;
  --line: #c9bfa8;
  --mark: #ffe08a;
  --mark-text: #1d1b16;
  --akzent: #8a3b12;
  --typ-a: #2e6b30;
  --typ-f: #8a3b12;
  --typ-i: #1f4e8c;
  --typ-b: #6b3d8a;
  --typ-s: #7a5a00;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #ece6d8;
    --muted: #c4b9a3;
    --link: #9ccaff;
    --page: #191815;
    --box: #27251f;
    --line: #5b5446;
    --mark: #6b5200;
    --mark-text: #fff8e0;
    --akzent: #e0895a;
    --typ-a: #7cc47f;
    --typ-f: #e79a6c;
    --typ-i: #8ab4f0;
    --typ-b: #c39be0;
    --typ-s: #e0bf5a;
  }
}
html { font-size: 100%; -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0;
  font: 1rem/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
  color: var(--text);
  background: var(--page);
  overflow-wrap: anywhere;
}
.kopf, main, .fuss { max-width: 50rem; margin: 0 auto; padding: 0 1rem; box-sizing: border-box; }
.sprung { position: absolute; left: .5rem; top: -20rem; z-index: 2; padding: .5rem 1rem; background: var(--page);
  color: var(--link); border: 2px solid var(--link); border-radius: 4px; }
.sprung:focus { top: .5rem; }
.kopf { display: flex; flex-wrap: wrap; gap: .25rem 1.5rem; align-items: center; padding-top: .75rem;
  padding-bottom: .5rem; border-bottom: 3px solid var(--akzent); }
.kopf .name { display: inline-flex; align-items: center; gap: .6rem; font-weight: bold; font-size: 1.375rem;
  letter-spacing: .02em; color: var(--text); text-decoration: none; }
.kopf .name img { width: 2.5rem; height: 2.5rem; }
.pfad ol { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; }
.pfad li { display: inline-block; padding: .25rem 0; }
.pfad li + li::before { content: "\203A"; padding: 0 .5rem; color: var(--muted); }
.pfad a { display: inline-block; min-width: 1.5rem; }
a { color: var(--link); }
a:focus-visible, button:focus-visible, input:focus-visible, pre:focus-visible {
  outline: 3px solid var(--link); outline-offset: 2px; }
h1 { font-size: 1.75rem; line-height: 1.2; margin: 1.25rem 0 .5rem; }
h2 { font-size: 1.35rem; line-height: 1.25; margin: 1.5rem 0 .5rem; }
h3 { font-size: 1.15rem; line-height: 1.3; margin: 1rem 0 .25rem; }
img { max-width: 100%; height: auto; vertical-align: middle; }
.datum { margin: 0 0 1rem; color: var(--muted); }
.jahrgang { border-bottom: 1px solid var(--line); padding-bottom: .25rem; }
.ausgaben { list-style: none; padding: 0; margin: 0; display: grid; gap: .5rem;
  grid-template-columns: repeat(auto-fill, minmax(9.5rem, 1fr)); }
.ausgaben a { display: block; padding: .5rem .75rem; border: 1px solid var(--line); border-left: 4px solid var(--akzent);
  border-radius: 4px; background: var(--box); font-weight: bold; text-decoration: none; }
.ausgaben a:hover, .rubriken a:hover { text-decoration: underline; }
.zahl { color: var(--muted); font-weight: normal; }
.ausgaben .zahl { display: block; }
.nachbarn, .blaettern { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: baseline;
  gap: .25rem 1rem; margin: 1rem 0;
  padding: .25rem 0; border-top: 1px solid var(--line); border-bottom: 1px solid var(--line); }
.nachbarn a, .blaettern a, .blaettern span { display: inline-block; padding: .25rem .25rem; min-width: 1.5rem; }
.haupt { margin: 1.25rem 0; }
.rubriken { list-style: none; padding-left: .75rem; margin: 0; border-left: 3px solid var(--line); }
.rubriken li { margin: .125rem 0; }
.rubriken a { display: inline-block; padding: .25rem 0; }
.nummer, .code { font-variant-numeric: tabular-nums; color: var(--muted); }
a .code { color: inherit; }
.rubrik { margin-top: 2rem; padding-bottom: .25rem; border-bottom: 2px solid var(--akzent); }
.rubrik .haupt-name { display: block; font-size: 1rem; font-weight: normal; color: var(--muted); }
article { border-top: 1px solid var(--line); border-left: 4px solid var(--typ, var(--line)); margin: 0;
  padding: .75rem 0 .75rem 1rem; }
article.typ-A { --typ: var(--typ-a); }
article.typ-F { --typ: var(--typ-f); }
article.typ-I { --typ: var(--typ-i); }
article.typ-B { --typ: var(--typ-b); }
article.typ-S { --typ: var(--typ-s); }
article h3 { margin-top: .25rem; scroll-margin-top: .5rem; }
article:has(> h3:target) { background: var(--box); outline: 3px solid var(--link); outline-offset: 0; }
article h3:target { background: var(--mark); color: var(--mark-text); padding: 0 .25rem; }
.art { margin: 0 0 .5rem; color: var(--muted); }
address { font-style: normal; margin: .5rem 0; padding: .5rem .75rem; background: var(--box); border-radius: 4px; }
article:has(> h3:target) address, article:has(> h3:target) .memo pre { background: var(--page); }
.memo pre { overflow-x: auto; max-width: 100%; box-sizing: border-box; padding: .5rem .75rem; background: var(--box);
  border-radius: 4px; font: 1rem/1.4 "DejaVu Sans Mono", Menlo, Consolas, monospace; overflow-wrap: normal; }
.verweise { display: flex; flex-wrap: wrap; gap: .25rem 1.5rem; margin: .5rem 0 0; }
.verweise a { display: inline-block; padding: .25rem 0; }
.fuss { border-top: 2px solid var(--line); margin-top: 2rem; padding-top: .5rem; padding-bottom: 2rem; color: var(--muted); }
@media print {
  :root { --text: #000; --muted: #333; --link: #000; --page: #fff; --box: #fff; --line: #888; --mark: #fff;
    --mark-text: #000; }
  body { font-size: 11pt; }
  .sprung, .pfad, .suche, .treffer, .nachbarn, .blaettern, .verweise, .fuss { display: none; }
  .kopf, main { max-width: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
  article { break-inside: avoid; border-top: 1px solid #888; }
  article:has(> h3:target) { outline: none; }
  body:has(article > h3:target) article:not(:has(> h3:target)), body:has(article > h3:target) .rubrik { display: none; }
  address, .memo pre { background: none; border: 1px solid #888; }
  .memo pre { overflow: visible; white-space: pre-wrap; }
}
)css";

// The site's emblem, the favicon too: a resistor's zigzag under a spark on the magazine's colour.
constexpr std::string_view Emblem =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">"
    "<rect x=\"1\" y=\"1\" width=\"30\" height=\"30\" rx=\"7\" fill=\"#8a3b12\"/>"
    "<path d=\"M3 21h5l2-4.5 3 9 3-9 3 9 3-9 2 4.5h5\" fill=\"none\" stroke=\"#fbf8f1\" stroke-width=\"2.2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"
    "<path d=\"M17.5 3l-5 7.5h4.5l-3.5 5.5\" fill=\"none\" stroke=\"#ffd166\" stroke-width=\"2\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";

// The ad type icons: a rounded square in the type's colour with its letter, 24 by 24. Each page gives
// the type's name as the image's alternative text.
constexpr std::string_view AntwortIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#2e6b30\"/><text x=\"12\" y=\"17\" "
    "text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" "
    "fill=\"#fff\">A</text></svg>\n";
// The fill repeats the light value of --typ-f in PageStyles by hand, because an SVG shown through
// an img element cannot read the page's custom properties. Change both together, or the icon and
// the bar beside its ads drift apart. On a dark screen the bar turns to #e79a6c while the icon
// keeps #8a3b12.
constexpr std::string_view FrageIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#8a3b12\"/><text x=\"12\" y=\"17\" "
    "text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" "
    "fill=\"#fff\">F</text></svg>\n";
// Its fill #1f4e8c is the light value of --typ-i; the white letter is part of the picture and does
// not follow the dark colours.
constexpr std::string_view InformationIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#1f4e8c\"/><text x=\"12\" y=\"17\" "
    "text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" "
    "fill=\"#fff\">I</text></svg>\n";
// Its fill #6b3d8a is the light value of --typ-b, the colour that article.typ-B picks for its bar.
constexpr std::string_view BieteIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#6b3d8a\"/><text x=\"12\" y=\"17\" "
    "text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" "
    "fill=\"#fff\">B</text></svg>\n";
// Its fill #7a5a00 is the light value of --typ-s, so a new colour for this type has to be entered
// here and in PageStyles.
constexpr std::string_view SucheIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#7a5a00\"/><text x=\"12\" y=\"17\" "
    "text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" "
    "fill=\"#fff\">S</text></svg>\n";

// Both tables are function-local statics: they are built once, at the first call, and later calls
// get the same objects. That also avoids depending on the order in which globals of other source
// files are initialised.
const std::array<SiteFile, 8>& Files() {
  // The search rules come second on purpose: in CSS the later of two equally specific rules wins,
  // and a media query adds no specificity. A display rule for .suche in SearchStyles would
  // therefore also override the one in the print block of PageStyles. The joined text is static
  // and declared before the table, so it exists when the table's first entry is made from it and
  // outlives the table.
  static const std::string stylesheet = std::string(PageStyles) + std::string(SearchStyles);
  // The icon names are half of an agreement with the ad pages: AppendIcon links to "../", the
  // type's letter and ".svg", so type F needs exactly "F.svg" here. The size in the type must grow
  // with the list: one entry too many does not compile, but one too few compiles and leaves a last
  // entry without a name or content.
  static const std::array<SiteFile, 8> files = {{
      {ModernStylesheetName, stylesheet},
      {SearchScriptName, SearchScript},
      {ModernEmblemName, Emblem},
      {"A.svg", AntwortIcon},
      {"F.svg", FrageIcon},
      {"I.svg", InformationIcon},
      {"B.svg", BieteIcon},
      {"S.svg", SucheIcon},
  }};
  // The reference stays good until the program ends, which lets ModernSiteFiles pass on a bare
  // pointer into the table.
  return files;
}

// True when the file can be opened and its bytes are the content, no more and no fewer. Every
// doubtful case gives false, which costs the caller one needless rewrite rather than leaving a
// stale file in place.
bool HoldsExactly(FileSystem& fs, const std::string& name, std::string_view content) {
  ByteFile file;
  // A file that cannot be opened is an ordinary answer here, as on a site's first run, and is told
  // to the caller by the result alone.
  file.ReportFailuresTo(nullptr);
  if (!file.Open(fs, name, OpenMode::Read).IsOk()) return false;
  // The one extra byte shows up a longer file without reading it whole. For a content of 300 bytes
  // the buffer holds 301: a file of 300 gives got = 300 and goes on to the comparison, while one
  // of 5000 that starts with the same 300 bytes gives up to 301 and is unequal.
  std::vector<unsigned char> bytes(content.size() + 1);
  // Starts at 0, so a read that delivers nothing matches empty content only.
  std::size_t got = 0;
  file.Read(bytes.data(), bytes.size(), got);
  // Closed before the answer is given, because the caller may go on to replace this very file, and
  // some platforms refuse that while it is open.
  file.Close();
  // The comparison is byte for byte, so a file differing merely in its line ends counts as changed
  // and is written again.
  return got == content.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), got) == content;
}

}  // namespace

// Lends the table without copying: the caller gets the first entry and the count, reads entries 0
// to count - 1 and must not free them.
const SiteFile* ModernSiteFiles(std::size_t& count) {
  count = Files().size();
  return Files().data();
}

// Files are handled one at a time in table order, not as a unit. If the fourth fails, the first
// three stay as they now are; the next run finds them matching and goes on from the fourth.
Status WriteModernSiteFiles(FileSystem& fs) {
  for (const SiteFile& file : Files()) {
    const std::string name(file.name);
    // Skipping a matching file saves the write and leaves the file itself, with its modification
    // time, alone.
    if (HoldsExactly(fs, name, file.content)) continue;
    // The first refusal ends the loop and is returned unchanged, so its reason reaches the caller
    // and the remaining files are not tried.
    if (Status replaced = ReplaceWholeFile(fs, name, file.content, std::nullopt); !replaced.IsOk())
      return replaced;
  }
  // Reached once each file has either matched or been replaced, so success does not tell whether
  // anything was written.
  return Status();
}

}  // namespace kleinweb

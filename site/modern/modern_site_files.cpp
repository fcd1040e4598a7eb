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
// the screen: long words break, listings scroll inside their own box. Colours keep a contrast of at
// least 4.5:1 on the page's background.
constexpr std::string_view PageStyles = R"css(:root {
  --text: #1d1b16;
  --muted: #4d4638;
  --link: #0a4a86;
  --page: #fbf8f1;
  --box: #f1ebdd;
  --line: #c9bfa8;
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
.kopf { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; align-items: baseline; padding-top: .75rem;
  border-bottom: 2px solid var(--line); padding-bottom: .5rem; }
.kopf .name { font-weight: bold; font-size: 1.25rem; color: var(--text); text-decoration: none; }
.kopf nav a { margin-right: 1rem; }
a { color: var(--link); }
a:focus-visible, button:focus-visible, input:focus-visible { outline: 3px solid var(--link); outline-offset: 2px; }
h1 { font-size: 1.75rem; line-height: 1.2; margin: 1rem 0; }
h2 { font-size: 1.35rem; line-height: 1.25; margin: .25rem 0 .5rem; }
h3 { font-size: 1.15rem; margin: 1rem 0 .25rem; }
img { max-width: 100%; height: auto; vertical-align: middle; }
.ausgaben, .baum, .baum ul { list-style: none; padding-left: 0; }
.ausgaben li { margin: .25rem 0; }
.baum > li > ul { padding-left: .75rem; border-left: 3px solid var(--line); }
.anzeigen li { margin: .35rem 0; }
.anzeigen img, .art img { width: 1.5rem; height: 1.5rem; }
.nummer, .code { font-variant-numeric: tabular-nums; color: var(--muted); }
article { border-top: 1px solid var(--line); padding: 1rem 0 1.25rem; scroll-margin-top: .5rem; }
article h2 { scroll-margin-top: .5rem; }
.art { margin: 0 0 .5rem; color: var(--muted); }
address { font-style: normal; margin: .5rem 0; padding: .5rem .75rem; background: var(--box); border-radius: 4px; }
.memo pre { overflow-x: auto; max-width: 100%; box-sizing: border-box; padding: .5rem .75rem; background: var(--box);
  border-radius: 4px; font: 1rem/1.4 "DejaVu Sans Mono", Menlo, Consolas, monospace; overflow-wrap: normal; }
.blaettern { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; margin: 1rem 0; }
.fuss { border-top: 2px solid var(--line); margin-top: 2rem; padding-top: .5rem; padding-bottom: 2rem; color: var(--muted); }
@media print {
  body { background: #fff; color: #000; font-size: 11pt; }
  .kopf nav, .suche, .treffer, .blaettern, .fuss { display: none; }
  .kopf, main { max-width: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
  article { break-inside: avoid; border-top: 1px solid #888; }
  address, .memo pre { background: none; border: 1px solid #888; }
  .memo pre { overflow: visible; white-space: pre-wrap; }
}
)css";

// The ad type icons: a rounded square in the type's colour with its letter, 24 by 24. Each page gives
// the type's name as the image's alternative text.
constexpr std::string_view AntwortIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#2e6b30\"/><text x=\"12\" y=\"17\" text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">A</text></svg>\n";
constexpr std::string_view FrageIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#8a3b12\"/><text x=\"12\" y=\"17\" text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">F</text></svg>\n";
constexpr std::string_view InformationIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#1f4e8c\"/><text x=\"12\" y=\"17\" text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">I</text></svg>\n";
constexpr std::string_view BieteIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#6b3d8a\"/><text x=\"12\" y=\"17\" text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">B</text></svg>\n";
constexpr std::string_view SucheIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
    "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"#7a5a00\"/><text x=\"12\" y=\"17\" text-anchor=\"middle\" "
    "font-family=\"DejaVu Sans,Arial,sans-serif\" font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">S</text></svg>\n";

const std::array<SiteFile, 7>& Files() {
  static const std::string stylesheet = std::string(PageStyles) + std::string(SearchStyles);
  static const std::array<SiteFile, 7> files = {{
      {ModernStylesheetName, stylesheet},
      {SearchScriptName, SearchScript},
      {"A.svg", AntwortIcon},
      {"F.svg", FrageIcon},
      {"I.svg", InformationIcon},
      {"B.svg", BieteIcon},
      {"S.svg", SucheIcon},
  }};
  return files;
}

bool HoldsExactly(FileSystem& fs, const std::string& name, std::string_view content) {
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  if (!file.Open(fs, name, OpenMode::Read).IsOk()) return false;
  std::vector<unsigned char> bytes(content.size() + 1);
  std::size_t got = 0;
  file.Read(bytes.data(), bytes.size(), got);
  file.Close();
  return got == content.size() && std::string_view(reinterpret_cast<const char*>(bytes.data()), got) == content;
}

}  // namespace

const SiteFile* ModernSiteFiles(std::size_t& count) {
  count = Files().size();
  return Files().data();
}

Status WriteModernSiteFiles(FileSystem& fs) {
  for (const SiteFile& file : Files()) {
    const std::string name(file.name);
    if (HoldsExactly(fs, name, file.content)) continue;
    if (Status replaced = ReplaceWholeFile(fs, name, file.content, std::nullopt); !replaced.IsOk()) return replaced;
  }
  return Status();
}

}  // namespace kleinweb

/*
 * Holds the fixed files of the modern site, a stylesheet, a search script and the icons, as
 * constants and puts them in place under their names. WriteModernSiteFiles goes through the table
 * and hands each entry to WriteOne, which leaves a file alone when HoldsExactly finds the same
 * content, and otherwise writes a temporary file and renames it. The I/O layer keeps a pending
 * error between calls, so the code here takes it after its file operations and passes failures on
 * through `problem` instead.
 */
#include "run/modern_site_files.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/io_status.h"

namespace kleinweb {

namespace {

// Body text is 1rem (16 px unless the reader chose larger), nothing smaller; no element is wider than
// the screen: long words break, listings scroll inside their own box. Colours keep a contrast of at
// least 4.5:1 on the page's background.
constexpr std::string_view Stylesheet = R"css(:root {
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
.suche { display: flex; flex-wrap: wrap; gap: .5rem; align-items: center; margin: 1rem 0; }
.suche[hidden] { display: none; }
.suche label { flex-basis: 100%; font-weight: bold; }
.suche input { flex: 1 1 12rem; min-width: 0; font: inherit; padding: .4rem .5rem; border: 1px solid var(--muted);
  border-radius: 4px; background: #fff; color: var(--text); }
.suche button { font: inherit; padding: .4rem 1rem; border: 1px solid var(--link); border-radius: 4px;
  background: var(--link); color: #fff; }
.treffer ol { padding-left: 1.25rem; }
.treffer li { margin-bottom: .75rem; }
.treffer p { margin: .25rem 0 0; color: var(--muted); }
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

// The search: Pagefind's index in pagefind/ beside this script, loaded on the first query. Results are
// built as text nodes; the excerpt's <mark> elements are the only markup taken from the index.
constexpr std::string_view SearchScript = R"js((function () {
  "use strict";
  var root = new URL("./", document.currentScript.src);
  var form = document.querySelector("form.suche");
  var output = document.getElementById("treffer");
  if (!form || !output) return;
  var input = form.querySelector("input");
  form.hidden = false;
  var engine = null;

  function load() {
    if (!engine) {
      engine = import(new URL("pagefind/pagefind.js", root).href).then(function (pagefind) {
        return Promise.resolve(pagefind.options({ baseUrl: root.pathname })).then(function () { return pagefind; });
      });
    }
    return engine;
  }

  function say(text) {
    output.textContent = "";
    var p = document.createElement("p");
    p.textContent = text;
    output.appendChild(p);
  }

  function excerpt(html) {
    var p = document.createElement("p");
    var parsed = new DOMParser().parseFromString("<p>" + html + "</p>", "text/html").body.firstChild;
    parsed.childNodes.forEach(function (node) {
      if (node.nodeName === "MARK") {
        var mark = document.createElement("mark");
        mark.textContent = node.textContent;
        p.appendChild(mark);
      } else {
        p.appendChild(document.createTextNode(node.textContent));
      }
    });
    return p;
  }

  function show(query, found) {
    output.textContent = "";
    var heading = document.createElement("h2");
    heading.textContent = found.length === 0 ? "Keine Anzeige gefunden f\u00fcr \u201e" + query + "\u201c"
      : found.length + (found.length === 1 ? " Anzeige" : " Anzeigen") + " f\u00fcr \u201e" + query + "\u201c";
    output.appendChild(heading);
    if (found.length === 0) return;
    var list = document.createElement("ol");
    found.forEach(function (hit) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = hit.url;
      link.textContent = hit.title;
      item.appendChild(link);
      item.appendChild(excerpt(hit.excerpt));
      list.appendChild(item);
    });
    output.appendChild(list);
  }

  function search(query) {
    if (location.protocol === "file:") {
      say("Die Suche braucht einen Webserver: von der Festplatte ge\u00f6ffnet (file://) kann der Browser ihren Index nicht laden.");
      return;
    }
    say("Suche \u2026");
    var started = performance.now();
    load().then(function (pagefind) {
      return pagefind.search(query);
    }).then(function (result) {
      return Promise.all(result.results.slice(0, 20).map(function (r) { return r.data(); }));
    }).then(function (pages) {
      var found = [];
      pages.forEach(function (page) {
        var parts = page.sub_results.filter(function (s) { return s.url.indexOf("#") >= 0; });
        if (parts.length === 0) parts = [{ url: page.url, title: page.meta.title, excerpt: page.excerpt }];
        parts.forEach(function (part) { found.push(part); });
      });
      output.dataset.dauer = String(Math.round(performance.now() - started));
      show(query, found);
    }).catch(function () {
      say("Die Suche ist hier nicht verf\u00fcgbar: der Suchindex fehlt oder l\u00e4sst sich nicht laden.");
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var query = input.value.trim();
    if (query) search(query);
  });
  var asked = new URLSearchParams(location.search).get("suche");
  if (asked) {
    input.value = asked;
    search(asked);
  }
})();
)js";

// The ad type icons: a rounded square in the type's colour with its letter, 24 by 24. Each page gives
// the type's name as the image's alternative text.
#define KLEINWEB_ICON(colour, letter)                                                                    \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"            \
  "<rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" fill=\"" colour "\"/>"                          \
  "<text x=\"12\" y=\"17\" text-anchor=\"middle\" font-family=\"DejaVu Sans,Arial,sans-serif\" "          \
  "font-size=\"15\" font-weight=\"bold\" fill=\"#fff\">" letter "</text></svg>\n"

// The order here is the order of writing. The array's size is written out, so it has to grow with
// each new entry. Names and contents are views of constants that last as long as the program,
// which lets ModernSiteFiles hand out a pointer to the table itself.
constexpr std::array<SiteFile, 7> Files = {{
    {ModernStylesheetName, Stylesheet},
    {ModernSearchScriptName, SearchScript},
    {"A.svg", KLEINWEB_ICON("#2e6b30", "A")},
    {"F.svg", KLEINWEB_ICON("#8a3b12", "F")},
    {"I.svg", KLEINWEB_ICON("#1f4e8c", "I")},
    {"B.svg", KLEINWEB_ICON("#6b3d8a", "B")},
    {"S.svg", KLEINWEB_ICON("#7a5a00", "S")},
}};
#undef KLEINWEB_ICON

// Temporary names run from ".tmp0" to ".tmp99".
constexpr int TemporaryNameAttempts = 100;

// Whether the file `name` exists with these very bytes. A file that cannot be opened counts as
// different, so the caller goes on to write it, and a real obstacle is then reported by that
// attempt.
bool HoldsExactly(const std::string& name, std::string_view content) {
  ByteFile file;
  file.SetRecordFailures(false);
  if (!file.Open(name, OpenMode::Read)) {
    // A file that is not there yet is the normal case in a new directory, so the error is taken
    // and dropped here and does not turn up later as a failure of the run.
    TakePendingIoError();
    return false;
  }
  // One byte more than the content, so that a longer file shows itself: for a content of 10 bytes
  // the read asks for 11, and a file of 12 bytes that begins with the same 10 gives 11 and is not
  // equal. Without the extra byte it would pass as the same.
  std::vector<unsigned char> bytes(content.size() + 1);
  const std::size_t got = file.Read(bytes.data(), bytes.size());
  // Closed before WriteOne may rename another file to this name.
  file.Close();
  TakePendingIoError();
  return got == content.size() && std::string_view(reinterpret_cast<const char*>(bytes.data()), got) == content;
}

// Puts one file in place. `name` keeps its old content until the rename, because everything before
// that works on a temporary file beside it; a failure on the way leaves the old file as it was and
// describes itself in `problem`.
bool WriteOne(const SiteFile& site, std::string& problem) {
  const std::string name(site.name);
  // A repeated run finds its files unchanged and writes nothing, so they keep their file times.
  if (HoldsExactly(name, site.content)) return true;
  FileSystem& fs = ActiveFileSystem();
  ByteFile file;
  file.SetRecordFailures(false);
  std::string temporary;
  // Looks for a temporary name that is free. The loop has no condition of its own: it ends with a
  // file created or with the return below.
  for (int attempt = 0;; ++attempt) {
    temporary = name + ".tmp" + std::to_string(attempt);
    if (file.Create(temporary, true)) break;
    const int code = file.OpenError();
    TakePendingIoError();
    // Only a name already taken is worth another number; with any other error, such as a directory
    // without write permission, the next name would fare no better. When attempt 99 also finds its
    // name taken, that error is the one reported.
    if (code != EEXIST || attempt + 1 == TemporaryNameAttempts) {
      problem = DescribeIoFailure(IoFailure{temporary, "Anlegen", code});
      return false;
    }
  }
  // Fewer bytes written than the content holds counts as a failure, even if no error code comes
  // with it.
  const bool written = file.Write(site.content.data(), site.content.size()) == site.content.size();
  // A statement of its own, so that the file is closed even after a failed write and before it is
  // removed or renamed. Its result counts too, since a write error may show only at the close.
  const bool closed = file.Close();
  // Taken before the Remove below, whose own failure could otherwise take the place of the code
  // that explains the problem.
  const int code = TakePendingIoError();
  if (!written || !closed) {
    fs.Remove(temporary);
    TakePendingIoError();
    // EIO stands in when the write or the close failed without leaving a code, so that the message
    // does not name error 0.
    problem = DescribeIoFailure(IoFailure{temporary, "Schreiben", code != 0 ? code : EIO});
    return false;
  }
  // Rename gives 0 on success and otherwise the error code, which goes into the message. The
  // temporary file is then removed, so that it does not stay behind among the files of the site.
  if (int renamed = fs.Rename(temporary, name)) {
    fs.Remove(temporary);
    TakePendingIoError();
    problem = DescribeIoFailure(IoFailure{temporary, "Umbenennen", renamed});
    return false;
  }
  return true;
}

}  // namespace

// The table as a pointer and a count. It belongs to this code and must not be freed.
const SiteFile* ModernSiteFiles(std::size_t& count) {
  count = Files.size();
  return Files.data();
}

// Stops at the first file that fails, with `problem` set by WriteOne. The files before it stay in
// place, and a later call passes over them because their content already matches.
bool WriteModernSiteFiles(std::string& problem) {
  for (const SiteFile& file : Files) {
    if (!WriteOne(file, problem)) return false;
  }
  return true;
}

}  // namespace kleinweb

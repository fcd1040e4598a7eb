#include "site/modern/modern_site_files.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "publish/whole_file_replacement.h"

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

// The search over the index in suche/ beside this script (site/search/search_index.h describes its layout): the head file on the first query, then per query word the one part holding the words with
// its first two letters, and for the hits shown only their ads' list. Every word of a query must occur;
// a query word finds the words it begins. Results are built as text nodes.
constexpr std::string_view SearchScript = R"js((function () {
  "use strict";
  var root = new URL("./", document.currentScript.src);
  var base = new URL("suche/", root);
  var form = document.querySelector("form.suche");
  var output = document.getElementById("treffer");
  if (!form || !output) return;
  var input = form.querySelector("input");
  form.hidden = false;
  var Shown = 20;
  var manifest = null, parts = {}, lists = {};

  // The head file is asked for anew each time a page first searches; the other files lie in the folder
  // of the index's build, so that a browser never combines a cached part with a newer index.
  function fetchAs(name, kind) {
    var url = new URL(manifest ? manifest.build + "/" + name : name, base);
    return fetch(url.href, { cache: manifest ? "default" : "no-cache" }).then(function (response) {
      if (!response.ok) throw new Error(name + ": " + response.status);
      return kind === "json" ? response.json() : response.arrayBuffer();
    });
  }

  function fold(text) {
    return text.toLowerCase().replace(/\u00df/g, "ss").normalize("NFD").replace(/\p{M}/gu, "");
  }

  function queryWords(text) {
    var seen = {};
    return (fold(text).match(/[\p{L}\p{N}]+/gu) || []).filter(function (w) {
      return seen[w] ? false : (seen[w] = true);
    });
  }

  // A part: its words with where their ad lists lie; the lists are read when a query needs them.
  function readPart(buffer) {
    var bytes = new Uint8Array(buffer), at = 0, words = [], decoder = new TextDecoder();
    function next() {
      var n = 0, scale = 1, b;
      do { b = bytes[at++]; n += (b & 0x7f) * scale; scale *= 128; } while (b & 0x80);
      return n;
    }
    while (at < bytes.length) {
      var length = next();
      var word = decoder.decode(bytes.subarray(at, at + length));
      at += length;
      var count = next(), size = next();
      words.push({ word: word, count: count, from: at });
      at += size;
    }
    return { bytes: bytes, words: words };
  }

  function adsOf(part, entry) {
    var bytes = part.bytes, at = entry.from, ids = new Uint32Array(entry.count), last = 0;
    for (var i = 0; i < entry.count; ++i) {
      var n = 0, scale = 1, b;
      do { b = bytes[at++]; n += (b & 0x7f) * scale; scale *= 128; } while (b & 0x80);
      last += n;
      ids[i] = last;
    }
    return ids;
  }

  function part(key) {
    if (!parts[key]) parts[key] = fetchAs(manifest.parts[key], "bin").then(readPart);
    return parts[key];
  }

  // The ads holding a word that begins with `word`, in order.
  function adsWithPrefix(word) {
    var start = Array.from(word).slice(0, 2).join("");
    var keys = Object.keys(manifest.parts).filter(function (key) {
      return start.length === 2 ? key === start : key.indexOf(start) === 0;
    });
    return Promise.all(keys.map(part)).then(function (found) {
      var lists = [];
      found.forEach(function (p) {
        p.words.forEach(function (entry) { if (entry.word.indexOf(word) === 0) lists.push(adsOf(p, entry)); });
      });
      if (lists.length === 1) return lists[0];
      // The union, in order: each ad marked once, then read off front to back.
      var marked = new Uint8Array(manifest.ads), count = 0;
      lists.forEach(function (l) {
        for (var i = 0; i < l.length; ++i) if (!marked[l[i]]) { marked[l[i]] = 1; ++count; }
      });
      var all = new Uint32Array(count), at = 0;
      for (var id = 0; at < count; ++id) if (marked[id]) all[at++] = id;
      return all;
    });
  }

  function intersect(a, b) {
    var out = new Uint32Array(Math.min(a.length, b.length)), i = 0, j = 0, n = 0;
    while (i < a.length && j < b.length) {
      if (a[i] < b[j]) ++i; else if (a[i] > b[j]) ++j; else { out[n++] = a[i]; ++i; ++j; }
    }
    return out.subarray(0, n);
  }

  function adList(number) {
    if (!lists[number]) lists[number] = fetchAs(number + ".json", "json");
    return lists[number];
  }

  function say(text) {
    output.textContent = "";
    var p = document.createElement("p");
    p.textContent = text;
    output.appendChild(p);
  }

  function show(query, total, ads) {
    output.textContent = "";
    var heading = document.createElement("h2");
    heading.textContent = (total === 0 ? "Keine Anzeige" : total === 1 ? "1 Anzeige" : total + " Anzeigen") +
      " f\u00fcr \u201e" + query + "\u201c" + (total > ads.length && ads.length ? ", die ersten " + ads.length : "");
    output.appendChild(heading);
    if (ads.length === 0) return;
    var list = document.createElement("ol");
    ads.forEach(function (ad) {
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = new URL(ad[0], root).href;
      link.textContent = ad[1] || ad[0];
      item.appendChild(link);
      var where = document.createElement("p");
      where.textContent = ad[2] + " \u00b7 " + ad[3];
      item.appendChild(where);
      if (ad[4]) {
        var excerpt = document.createElement("p");
        excerpt.textContent = ad[4];
        item.appendChild(excerpt);
      }
      list.appendChild(item);
    });
    output.appendChild(list);
  }

  function search(query) {
    var words = queryWords(query);
    if (words.length === 0) return;
    if (location.protocol === "file:") {
      say("Die Suche braucht einen Webserver: von der Festplatte ge\u00f6ffnet (file://) kann der Browser ihren Index nicht laden.");
      return;
    }
    say("Suche \u2026");
    var started = performance.now();
    (manifest ? Promise.resolve(manifest) : fetchAs("index.json", "json")).then(function (h) {
      manifest = h;
      return Promise.all(words.map(adsWithPrefix)).then(function (found) {
        found.sort(function (a, b) { return a.length - b.length; });
        var hits = found.reduce(intersect);
        var first = Array.from(hits.subarray(0, Shown));
        var numbers = first.map(function (id) { return Math.floor(id / h.adsPerList); })
          .filter(function (n, i, all) { return all.indexOf(n) === i; });
        return Promise.all(numbers.map(adList)).then(function (loaded) {
          var byNumber = {};
          numbers.forEach(function (n, i) { byNumber[n] = loaded[i]; });
          var ads = first.map(function (id) { return byNumber[Math.floor(id / h.adsPerList)][id % h.adsPerList]; });
          show(query, hits.length, ads);
          output.dataset.dauer = String(Math.round(performance.now() - started));
        });
      });
    }).catch(function () {
      // A newer build may have replaced the one loaded: the next query starts from the head file again.
      manifest = null; parts = {}; lists = {};
      say("Die Suche ist hier nicht verf\u00fcgbar: der Suchindex fehlt oder l\u00e4sst sich nicht laden.");
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    search(input.value.trim());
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

constexpr std::array<SiteFile, 7> Files = {{
    {ModernStylesheetName, Stylesheet},
    {ModernSearchScriptName, SearchScript},
    {"A.svg", AntwortIcon},
    {"F.svg", FrageIcon},
    {"I.svg", InformationIcon},
    {"B.svg", BieteIcon},
    {"S.svg", SucheIcon},
}};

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
  count = Files.size();
  return Files.data();
}

Status WriteModernSiteFiles(FileSystem& fs) {
  for (const SiteFile& file : Files) {
    const std::string name(file.name);
    if (HoldsExactly(fs, name, file.content)) continue;
    if (Status replaced = ReplaceWholeFile(fs, name, file.content, std::nullopt); !replaced.IsOk()) return replaced;
  }
  return Status();
}

}  // namespace kleinweb

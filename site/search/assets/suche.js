// The search over the index in suche/ beside this script (site/search/search_index.h describes its
// layout): the head file on the first query, then per query word the one part holding the words with
// its first two letters, and for the hits shown only their ads' list. Every word of a query must occur;
// a query word finds the words it begins. Results are built as text nodes.
(function () {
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

// The search over the index in suche/ beside this script (site/search/search_index.h describes its
// layout), and the marking of the ad a hit leads to.
//
// The address holds the search: ?suche=WORDS, the filters jahr, ausgabe, art and rubrik, and seite (the
// page of 20 hits). Submitting a query or a filter, or following a page link, writes it with the history
// API; reload, back and forward and a shared link show the same hits. A hit's link carries the query as
// ?markieren=WORDS, so that the ad page marks its ad as the target and the query words in it.
//
// Query words are ordinary strings kept in Map and Set, never keys of a plain object. Everything taken
// from the index reaches the page as text nodes; addresses are built with URL encoding of each piece.
(function () {
  "use strict";
  var root = new URL("./", document.currentScript.src);
  var base = new URL("suche/", root);
  var PerPage = 20;
  var ExcerptLength = 180;
  var FilterNames = ["jahr", "ausgabe", "art", "rubrik"];

  // ------------------------------------------------------------------------------------------ words

  // A text folded as the index folds its words: lower case, accents and umlaut dots removed, "ß" as
  // "ss".
  function fold(text) {
    return text.toLowerCase().replace(/\u00df/g, "ss").normalize("NFD").replace(/\p{M}/gu, "");
  }

  // The form in which two spellings of a word compare equal: folded, with "ae" "oe" "ue" as "a" "o" "u".
  function canonical(word) {
    return fold(word).replace(/ae/g, "a").replace(/oe/g, "o").replace(/ue/g, "u");
  }

  // The word without one of the common German endings of plural and singular, kept at four letters.
  var Endings = ["en", "er", "es", "e", "n", "s"];
  function stem(word) {
    for (var i = 0; i < Endings.length; ++i) {
      var ending = Endings[i];
      if (word.length - ending.length >= 4 && word.slice(-ending.length) === ending) {
        return word.slice(0, -ending.length);
      }
    }
    return word;
  }

  // The words of a query, folded, each once, in their order.
  function queryWords(text) {
    var seen = new Set();
    return (fold(text).match(/[\p{L}\p{N}]+/gu) || []).filter(function (w) {
      if (seen.has(w)) return false;
      seen.add(w);
      return true;
    });
  }

  // How a word of a text matches a query word: 3 the whole word, 2 its beginning, 1 inside it (query
  // words of four letters or more), 0 not at all. Spellings with "ae" "oe" "ue" and plural endings count
  // as the same word.
  function matchKind(textWord, queryWord) {
    var t = canonical(textWord), q = canonical(queryWord);
    if (t === q || stem(t) === stem(q)) return 3;
    if (t.indexOf(q) === 0 || (q.length >= 5 && t.indexOf(stem(q)) === 0)) return 2;
    if (q.length >= 4 && t.indexOf(stem(q)) > 0) return 1;
    return 0;
  }

  function matchesAny(textWord, words) {
    for (var i = 0; i < words.length; ++i) if (matchKind(textWord, words[i]) > 0) return true;
    return false;
  }

  // The pieces of `text`: [piece, marked] in order, the words that match a query word marked.
  function markedPieces(text, words) {
    var pieces = [], at = 0, found, pattern = /[\p{L}\p{N}]+/gu;
    while ((found = pattern.exec(text)) !== null) {
      if (!matchesAny(found[0], words)) continue;
      if (found.index > at) pieces.push([text.slice(at, found.index), false]);
      pieces.push([found[0], true]);
      at = found.index + found[0].length;
    }
    if (at < text.length) pieces.push([text.slice(at), false]);
    return pieces;
  }

  // Appends `text` to `parent` as text nodes, its matching words in <mark>.
  function appendMarked(parent, text, words) {
    markedPieces(text, words).forEach(function (piece) {
      if (piece[1]) {
        var mark = document.createElement("mark");
        mark.textContent = piece[0];
        parent.appendChild(mark);
      } else {
        parent.appendChild(document.createTextNode(piece[0]));
      }
    });
  }

  // The passage of `text` around its first matching word, cut at whole words and marked with "…".
  function excerptAround(text, words) {
    text = text.replace(/\s+/g, " ").trim();
    if (text.length <= ExcerptLength) return text;
    var first = 0, found, pattern = /[\p{L}\p{N}]+/gu;
    while ((found = pattern.exec(text)) !== null) {
      if (matchesAny(found[0], words)) { first = found.index; break; }
    }
    var start = Math.max(0, Math.min(first - 40, text.length - ExcerptLength));
    if (start > 0) {
      var blank = text.indexOf(" ", start);
      start = blank >= 0 && blank < first ? blank + 1 : start;
    }
    var end = Math.min(text.length, start + ExcerptLength);
    if (end < text.length) {
      var last = text.lastIndexOf(" ", end);
      end = last > first ? last : end;
    }
    return (start > 0 ? "\u2026 " : "") + text.slice(start, end) + (end < text.length ? " \u2026" : "");
  }

  // ------------------------------------------------------------------------------------- the ad page

  // On the ad a hit leads to: the ad marked as the target, the query's words marked in its text.
  function markTarget() {
    var asked = new URLSearchParams(location.search).get("markieren");
    if (!asked || !location.hash) return;
    var target = document.getElementById(decodeURIComponent(location.hash.slice(1)));
    var ad = target && target.closest("article");
    if (!ad) return;
    ad.classList.add("ziel");
    var words = queryWords(asked);
    var walker = document.createTreeWalker(ad, NodeFilter.SHOW_TEXT), nodes = [];
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.parentElement.closest("address")) nodes.push(node);
    }
    nodes.forEach(function (text) {
      var pieces = markedPieces(text.data, words);
      if (!pieces.some(function (piece) { return piece[1]; })) return;
      var replacement = document.createDocumentFragment();
      appendMarked(replacement, text.data, words);
      text.parentNode.replaceChild(replacement, text);
    });
  }
  markTarget();

  // --------------------------------------------------------------------------------------- the index

  // The reader of the index: find(words) gives the hits in their order, ads(ids) the data of the ads
  // to show, nearest(word) the indexed words nearest to a word that is not there.
  function makeReader() {
    var manifest = null, parts = new Map(), lists = new Map();

    // The head file is asked for anew each time a page first searches; the other files lie in the
    // folder of the index's build, so that a browser never combines a cached part with a newer index.
    function fetchAs(name, kind) {
      var url = new URL(manifest ? manifest.build + "/" + name : name, base);
      return fetch(url.href, { cache: manifest ? "default" : "no-cache" }).then(function (response) {
        if (!response.ok) throw new Error(name + ": " + response.status);
        return kind === "json" ? response.json() : response.arrayBuffer();
      });
    }

    function head() {
      if (manifest) return Promise.resolve(manifest);
      return fetchAs("index.json", "json").then(function (h) { manifest = h; return h; });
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

    function hasPart(key) { return Object.prototype.hasOwnProperty.call(manifest.parts, key); }

    function part(key) {
      if (!parts.has(key)) parts.set(key, fetchAs(manifest.parts[key], "bin").then(readPart));
      return parts.get(key);
    }

    function keysFor(word) {
      var start = Array.from(word).slice(0, 2).join("");
      return Object.keys(manifest.parts).filter(function (key) {
        return start.length === 2 ? key === start : key.indexOf(start) === 0;
      });
    }

    // The ads holding a word that begins with `word`, in order.
    function adsWithPrefix(word) {
      return Promise.all(keysFor(word).map(part)).then(function (found) {
        var all = [];
        found.forEach(function (p) {
          p.words.forEach(function (entry) { if (entry.word.indexOf(word) === 0) all.push(adsOf(p, entry)); });
        });
        if (all.length === 1) return all[0];
        // The union, in order: each ad marked once, then read off front to back.
        var marked = new Uint8Array(manifest.ads), count = 0;
        all.forEach(function (l) {
          for (var i = 0; i < l.length; ++i) if (!marked[l[i]]) { marked[l[i]] = 1; ++count; }
        });
        var union = new Uint32Array(count), at = 0;
        for (var id = 0; at < count; ++id) if (marked[id]) union[at++] = id;
        return union;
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
      if (!lists.has(number)) lists.set(number, fetchAs(number + ".json", "json"));
      return lists.get(number);
    }

    return {
      // { ids, missing }: the hits, newest first, and the query words no indexed word begins with.
      find: function (words) {
        return head().then(function () {
          return Promise.all(words.map(adsWithPrefix));
        }).then(function (found) {
          var missing = words.filter(function (w, i) { return found[i].length === 0; });
          var sorted = found.slice().sort(function (a, b) { return a.length - b.length; });
          return { ids: sorted.reduce(intersect), missing: missing, facets: null };
        });
      },
      // The ads of `ids`: { url, title, issue, line, text }, the url relative to the site's root.
      ads: function (ids) {
        var per = manifest.adsPerList;
        var numbers = Array.from(new Set(ids.map(function (id) { return Math.floor(id / per); })));
        return Promise.all(numbers.map(adList)).then(function (loaded) {
          var byNumber = new Map();
          numbers.forEach(function (n, i) { byNumber.set(n, loaded[i]); });
          return ids.map(function (id) {
            var ad = byNumber.get(Math.floor(id / per))[id % per];
            return { url: ad[0], title: ad[1], issue: ad[2], line: ad[3], text: ad[4] || "" };
          });
        });
      },
      // The indexed words nearest to `word` (at most two edits), those of more ads first.
      nearest: function (word) {
        var keys = keysFor(word.slice(0, 1)).filter(hasPart);
        return Promise.all(keys.map(part)).then(function (found) {
          var best = [];
          found.forEach(function (p) {
            p.words.forEach(function (entry) {
              var d = editDistance(word, entry.word, 2);
              if (d <= 2) best.push([d, -entry.count, entry.word]);
            });
          });
          best.sort(function (a, b) { return a[0] - b[0] || a[1] - b[1] || (a[2] < b[2] ? -1 : 1); });
          return best.slice(0, 3).map(function (b) { return b[2]; });
        });
      },
      forget: function () { manifest = null; parts = new Map(); lists = new Map(); }
    };
  }

  // The edits (insertion, deletion, replacement, two neighbours swapped) from a to b; above `limit`
  // the answer is limit + 1.
  function editDistance(a, b, limit) {
    if (Math.abs(a.length - b.length) > limit) return limit + 1;
    var rows = [], i, j;
    for (i = 0; i <= a.length; ++i) { rows.push([i]); }
    for (j = 1; j <= b.length; ++j) rows[0][j] = j;
    for (i = 1; i <= a.length; ++i) {
      var smallest = limit + 1;
      for (j = 1; j <= b.length; ++j) {
        var cost = a[i - 1] === b[j - 1] ? 0 : 1;
        var d = Math.min(rows[i - 1][j] + 1, rows[i][j - 1] + 1, rows[i - 1][j - 1] + cost);
        if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d = Math.min(d, rows[i - 2][j - 2] + 1);
        rows[i][j] = d;
        smallest = Math.min(smallest, d);
      }
      if (smallest > limit) return limit + 1;
    }
    return rows[a.length][b.length];
  }

  // ------------------------------------------------------------------------------------- the search

  var form = document.querySelector("form.suche");
  var output = document.getElementById("treffer");
  if (!form || !output) return;
  var input = form.querySelector("input");
  var status = document.getElementById("treffer-zahl");
  form.hidden = false;
  var reader = makeReader();
  var asked = 0;  // the number of the latest search, so that a slower earlier one shows nothing

  // The search the address describes.
  function stateOf(search) {
    var params = new URLSearchParams(search);
    var state = { query: (params.get("suche") || "").trim(), filters: new Map(), page: 1 };
    FilterNames.forEach(function (name) {
      var value = params.get(name);
      if (value) state.filters.set(name, value);
    });
    var page = parseInt(params.get("seite") || "1", 10);
    state.page = page > 0 ? page : 1;
    return state;
  }

  function addressOf(state) {
    var params = new URLSearchParams();
    params.set("suche", state.query);
    FilterNames.forEach(function (name) { if (state.filters.has(name)) params.set(name, state.filters.get(name)); });
    if (state.page > 1) params.set("seite", String(state.page));
    return location.pathname + "?" + params.toString();
  }

  function go(state) {
    history.pushState(null, "", addressOf(state));
    search(state);
  }

  // The address of a hit: each path piece of the index's address encoded, the page's anchor as it is
  // (already encoded), the query carried along for the ad page's marks.
  function hitAddress(url, query) {
    var hash = url.indexOf("#", url.lastIndexOf("/"));
    var path = hash >= 0 ? url.slice(0, hash) : url, anchor = hash >= 0 ? url.slice(hash) : "";
    var encoded = path.split("/").map(encodeURIComponent).join("/");
    return new URL(encoded + "?" + new URLSearchParams({ markieren: query }).toString() + anchor, root).href;
  }

  function element(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function say(text) {
    output.textContent = "";
    output.appendChild(element("p", null, text));
    announce(text);
  }

  function announce(text) {
    if (status) status.textContent = text;
  }

  function countText(total) {
    return total === 0 ? "Keine Anzeige" : total === 1 ? "1 Anzeige" : total.toLocaleString("de-DE") + " Anzeigen";
  }

  function suggestion(state, missing, nearest) {
    var replaced = queryWords(state.query).map(function (w) {
      var i = missing.indexOf(w);
      return i >= 0 && nearest[i] ? nearest[i] : w;
    }).join(" ");
    var p = element("p", "vorschlag", "Meinten Sie: ");
    var link = element("a", null, replaced);
    var next = { query: replaced, filters: new Map(), page: 1 };
    link.href = addressOf(next);
    link.addEventListener("click", function (event) {
      event.preventDefault();
      input.value = replaced;
      go(next);
    });
    p.appendChild(link);
    p.appendChild(document.createTextNode("?"));
    return p;
  }

  function pageLink(state, page, text, label) {
    var next = { query: state.query, filters: state.filters, page: page };
    var link = element("a", null, text);
    link.href = addressOf(next);
    if (label) link.setAttribute("aria-label", label);
    link.addEventListener("click", function (event) {
      event.preventDefault();
      go(next);
      output.scrollIntoView();
    });
    return link;
  }

  // Links to the pages of hits: the first, the last, the neighbours of the shown one.
  function pageNavigation(state, pages) {
    var nav = element("nav", "seiten");
    nav.setAttribute("aria-label", "Seiten der Treffer");
    var list = element("ul");
    var shown = new Set([1, pages, state.page - 1, state.page, state.page + 1]);
    var previous = 0;
    if (state.page > 1) list.appendChild(element("li")).appendChild(pageLink(state, state.page - 1, "\u2190 vorige", "vorige Seite"));
    for (var page = 1; page <= pages; ++page) {
      if (!shown.has(page)) continue;
      if (page > previous + 1) list.appendChild(element("li", "luecke", "\u2026"));
      var item = list.appendChild(element("li"));
      if (page === state.page) {
        var current = item.appendChild(element("span", null, String(page)));
        current.setAttribute("aria-current", "page");
      } else {
        item.appendChild(pageLink(state, page, String(page), "Seite " + page));
      }
      previous = page;
    }
    if (state.page < pages) list.appendChild(element("li")).appendChild(pageLink(state, state.page + 1, "n\u00e4chste \u2192", "n\u00e4chste Seite"));
    nav.appendChild(list);
    return nav;
  }

  function hitItem(ad, words, query) {
    var item = element("li");
    var heading = item.appendChild(element("h3"));
    var link = heading.appendChild(element("a"));
    link.href = hitAddress(ad.url, query);
    appendMarked(link, ad.title || ad.url, words);
    item.appendChild(element("p", "ort", ad.issue + " \u00b7 " + ad.line));
    if (ad.text) appendMarked(item.appendChild(element("p", "auszug")), excerptAround(ad.text, words), words);
    return item;
  }

  function show(state, words, total, ads, extra) {
    output.textContent = "";
    var first = (state.page - 1) * PerPage;
    var heading = element("h2", null, countText(total) + " f\u00fcr \u201e" + state.query + "\u201c" +
      (total > ads.length && ads.length ? ", Treffer " + (first + 1) + "\u2013" + (first + ads.length) : ""));
    output.appendChild(heading);
    if (extra) output.appendChild(extra);
    if (ads.length > 0) {
      var list = element("ol", "liste");
      list.start = first + 1;
      ads.forEach(function (ad) { list.appendChild(hitItem(ad, words, state.query)); });
      output.appendChild(list);
    }
    var pages = Math.ceil(total / PerPage);
    if (pages > 1) output.appendChild(pageNavigation(state, pages));
    announce(countText(total) + " gefunden");
  }

  function search(state) {
    input.value = state.query;
    var words = queryWords(state.query);
    if (words.length === 0) { output.textContent = ""; announce(""); return; }
    if (location.protocol === "file:") {
      say("Die Suche braucht einen Webserver: von der Festplatte ge\u00f6ffnet (file://) kann der Browser ihren Index nicht laden.");
      return;
    }
    var number = ++asked;
    var started = performance.now();
    output.setAttribute("aria-busy", "true");
    delete output.dataset.dauer;
    reader.find(words).then(function (found) {
      var ids = Array.from(found.ids);
      var pages = Math.max(1, Math.ceil(ids.length / PerPage));
      if (state.page > pages) state.page = pages;
      var shown = ids.slice((state.page - 1) * PerPage, state.page * PerPage);
      var nearest = ids.length === 0 && found.missing.length
        ? Promise.all(found.missing.map(reader.nearest)) : Promise.resolve(null);
      return Promise.all([reader.ads(shown), nearest]).then(function (loaded) {
        if (number !== asked) return;
        var suggested = loaded[1] && loaded[1].some(function (n) { return n.length; })
          ? suggestion(state, found.missing, loaded[1].map(function (n) { return n[0]; })) : null;
        show(state, words, ids.length, loaded[0], suggested);
        output.removeAttribute("aria-busy");
        output.dataset.dauer = String(Math.round(performance.now() - started));
      });
    }).catch(function () {
      if (number !== asked) return;
      // A newer build may have replaced the one loaded: the next query starts from the head file again.
      reader.forget();
      output.removeAttribute("aria-busy");
      say("Die Suche ist hier nicht verf\u00fcgbar: der Suchindex fehlt oder l\u00e4sst sich nicht laden.");
      output.dataset.dauer = String(Math.round(performance.now() - started));
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var query = input.value.trim();
    if (!query) return;
    go({ query: query, filters: new Map(), page: 1 });
  });
  window.addEventListener("popstate", function () { search(stateOf(location.search)); });
  var initial = stateOf(location.search);
  if (initial.query) search(initial);
})();

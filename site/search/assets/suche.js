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

  // The key of a word, as the index folds its words: lower case, accents and umlaut dots removed, "ß"
  // as "ss", then "ae" "oe" "ue" as "a" "o" "u" ("Röhre", "Roehre" and "rohre" are "rohre").
  function keyOf(text) {
    return text.toLowerCase().replace(/\u00df/g, "ss").normalize("NFD").replace(/\p{M}/gu, "")
      .replace(/ae|oe|ue/g, function (pair) { return pair[0]; });
  }

  // The key without the longest of the common German endings of plural and singular that leaves
  // four characters ("oszilloskope" and "oszilloskop" share "oszilloskop").
  var Endings = ["nen", "en", "er", "e", "n", "s"];
  function stem(key) {
    for (var i = 0; i < Endings.length; ++i) {
      var ending = Endings[i];
      if (key.length - ending.length >= 4 && key.slice(-ending.length) === ending) {
        return key.slice(0, -ending.length);
      }
    }
    return key;
  }

  // The keys of a query's words, each once, in their order.
  function queryWords(text) {
    var seen = new Set();
    return (text.match(/[\p{L}\p{N}]+/gu) || []).map(keyOf).filter(function (w) {
      if (seen.has(w)) return false;
      seen.add(w);
      return true;
    });
  }

  // How a word of a text matches the key of a query word: 2 as the whole word (or its plural or
  // singular), 1 at its beginning, 0 inside it (query words of four characters or more), -1 not.
  function matchKind(textWord, queryKey) {
    var t = keyOf(textWord);
    if (t === queryKey || stem(t) === stem(queryKey)) return 2;
    if (t.indexOf(queryKey) === 0) return 1;
    if (queryKey.length >= 4 && t.indexOf(queryKey, 1) > 0) return 0;
    return -1;
  }

  function matchesAny(textWord, words) {
    for (var i = 0; i < words.length; ++i) if (matchKind(textWord, words[i]) >= 0) return true;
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
    var target = null;
    try { target = document.getElementById(decodeURIComponent(location.hash.slice(1))); } catch (error) { return; }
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

  var TypeLetters = ["A", "F", "I", "B", "S", "X"];
  var TypeNames = { A: "Antwort", F: "Frage", I: "Information", B: "Biete", S: "Suche", X: "ohne Art" };
  var PerChunk = 8;  // ads in a file of hit data
  var ShortestPrefix = 3;  // the characters a query word needs to find the words it begins
  var Digits64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  var Value64 = new Int8Array(128).fill(-1);
  Array.from(Digits64).forEach(function (c, i) { Value64[c.charCodeAt(0)] = i; });

  // Raises best[ad] to `score` for each ad of a set as the index writes it (with `assign`, sets it):
  // "" none, "b" and a bitmap of six ads a character, "r" and runs (gap, length - 1), "g" and gaps
  // (each ad as the count of ads between it and the one before, the first as its number), each number
  // five bits a character, low bits first, 32 added where another character follows.
  function raiseScores(set, best, score, assign) {
    var length = set.length, limit = best.length, i, v, ad;
    if (!length) return;
    var kind = set.charCodeAt(0);
    if (kind === 98) {  // "b"
      for (i = 1; i < length; ++i) {
        v = Value64[set.charCodeAt(i)];
        for (ad = 6 * (i - 1); v; ++ad, v >>= 1) {
          if ((v & 1) && ad < limit && (assign || best[ad] < score)) best[ad] = score;
        }
      }
      return;
    }
    var at = 1, next = 0, shift;
    if (kind === 103) {  // "g"
      while (at < length) {
        var skipped = 0;
        shift = 1;
        do { v = Value64[set.charCodeAt(at++)]; skipped += (v & 31) * shift; shift *= 32; } while (v & 32);
        ad = next + skipped;
        if (ad < limit && (assign || best[ad] < score)) best[ad] = score;
        next = ad + 1;
      }
      return;
    }
    while (at < length) {
      var gap = 0, run = 0;
      shift = 1;
      do { v = Value64[set.charCodeAt(at++)]; gap += (v & 31) * shift; shift *= 32; } while (v & 32);
      shift = 1;
      do { v = Value64[set.charCodeAt(at++)]; run += (v & 31) * shift; shift *= 32; } while (v & 32);
      var start = next + gap, end = Math.min(limit, start + run + 1);
      for (ad = start; ad < end; ++ad) if (assign || best[ad] < score) best[ad] = score;
      next = start + run + 1;
    }
  }

  // The count of ads of a set (see raiseScores).
  function setSize(set) {
    var length = set.length, count = 0, i, v;
    if (!length) return 0;
    if (set.charCodeAt(0) === 98) {
      for (i = 1; i < length; ++i) for (v = Value64[set.charCodeAt(i)]; v; v >>= 1) count += v & 1;
      return count;
    }
    var at = 1, even = false;
    while (at < length) {
      var n = 0, shift = 1;
      do { v = Value64[set.charCodeAt(at++)]; n += (v & 31) * shift; shift *= 32; } while (v & 32);
      if (even) count += n + 1;
      even = !even;
    }
    return count;
  }

  function hex(text) {
    return Array.from(new TextEncoder().encode(text), function (b) {
      return (b < 16 ? "0" : "") + b.toString(16);
    }).join("");
  }

  // The last position in the sorted `list` whose item is at most `key`, 0 when none is.
  function lastAtMost(list, key, itemKey) {
    var low = 0, high = list.length - 1, found = 0;
    while (low <= high) {
      var middle = (low + high) >> 1;
      if ((itemKey ? itemKey(list[middle]) : list[middle]) <= key) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return found;
  }

  // The reader of the index: find(words) gives the hits in their order (as sort keys), facetsOf(key)
  // what the filters know of a hit, ads(keys) the data of the hits to show, nearest(words) the
  // indexed words nearest to each word.
  function makeReader() {
    var starting = null, segments = [], segmentOfOrder = [];
    var issuesByOrder = [], years = [], yearOfOrder = [], mains = [];

    function fetchJson(path, fresh) {
      var options = { cache: fresh ? "no-cache" : "default" };
      return fetch(new URL(path, base).href, options).then(function (response) {
        if (!response.ok) throw new Error(path + ": " + response.status);
        return response.json();
      });
    }

    // What a segment's numbers mean: per ad its issue (position in the segment), type, rank within
    // its issue and type and main category, worked out from the head's counts and the meta's runs.
    function Segment(entry) {
      this.entry = entry;
      this.files = new Map();
      this.live = entry.issues.map(function (issue, i) { return entry.gone.indexOf(i) < 0; });
      this.beginnings = new Set(entry.beginnings || []);
    }
    Segment.prototype.file = function (name) {
      if (!this.files.has(name)) this.files.set(name, fetchJson(this.entry.dir + "/" + name));
      return this.files.get(name);
    };
    Segment.prototype.load = function () {
      var segment = this;
      if (segment.ready) return segment.ready;
      // The head carries each segment's meta file; a head without it has the file asked for.
      var loading = segment.entry.meta ? Promise.resolve(segment.entry.meta) : segment.file("meta.json");
      segment.ready = loading.then(function (meta) {
        segment.meta = meta;
        var count = 0;
        segment.entry.issues.forEach(function (issue) {
          TypeLetters.forEach(function (t) { count += issue.types[t]; });
        });
        segment.ads = count;
        segment.issueOf = new Uint16Array(count);
        segment.typeOf = new Uint8Array(count);
        segment.mainOf = new Uint16Array(count);
        segment.firstOf = [];  // per issue and type the number of its first ad
        var at = 0;
        segment.entry.issues.forEach(function (issue, i) {
          TypeLetters.forEach(function (t, k) {
            segment.firstOf.push(at);
            var end = at + issue.types[t];
            segment.issueOf.fill(i, at, end);
            segment.typeOf.fill(k, at, end);
            var run = at;
            (meta.runs[i * TypeLetters.length + k] || []).forEach(function (pair) {
              segment.mainOf.fill(pair[1], run, Math.min(end, run + pair[0]));
              run += pair[0];
            });
            at = end;
          });
        });
        return segment;
      });
      return segment.ready;
    };
    Segment.prototype.part = function (n) { return this.file("w" + n + ".json"); };
    Segment.prototype.partsFrom = function (prefix) {
      var parts = this.meta.parts, first = lastAtMost(parts, prefix), numbers = [];
      for (var n = first; n < parts.length; ++n) {
        if (n > first && parts[n] >= prefix && parts[n].indexOf(prefix) !== 0) break;
        numbers.push(n);
      }
      return numbers;
    };
    // The entry of `key` in the word parts, or null.
    Segment.prototype.entryOf = function (key) {
      var segment = this, n = lastAtMost(segment.meta.parts, key);
      return segment.part(n).then(function (words) {
        var i = lastAtMost(words, key, function (w) { return w[0]; });
        return words.length && words[i][0] === key ? words[i] : null;
      });
    };
    // The entries of the keys a query word matches, each with its kind: 2 whole, 1 beginning (query
    // words of three characters or more), 0 inside (four or more).
    Segment.prototype.matches = function (word) {
      var segment = this, prefix = stem(word), found = [];
      // A word of one or two characters finds itself only: as a beginning it would find a good share
      // of all keys, and load them.
      if (Array.from(word).length < ShortestPrefix) {
        return segment.entryOf(word).then(function (w) { return w ? [[w, 2]] : []; });
      }
      var whole = segment.partsFrom(prefix).map(function (n) {
        return segment.part(n).then(function (words) {
          words.forEach(function (w) {
            if (w[0].indexOf(prefix) !== 0) return;
            if (w[0] === word || stem(w[0]) === prefix) found.push([w, 2]);
            else if (w[0].indexOf(word) === 0) found.push([w, 1]);
          });
        });
      });
      var piece = Array.from(word).slice(0, 2).join("");
      var inside = word.length >= 4 && segment.meta.inner.indexOf(piece) >= 0
        ? segment.file("i" + hex(piece) + ".json").then(function (keys) {
          var holding = keys.filter(function (key) { return key.indexOf(word, 1) > 0; });
          return Promise.all(holding.map(function (key) {
            return segment.entryOf(key).then(function (w) { if (w) found.push([w, 0]); });
          }));
        }) : Promise.resolve();
      return Promise.all(whole.concat([inside])).then(function () { return found; });
    };
    // Per ad of the segment the best score of the word, -1 where the ad does not hold it: from the
    // word's file of scores where the segment has one, else from the entries of the keys it matches.
    Segment.prototype.scores = function (word) {
      var segment = this;
      if (segment.beginnings.has(word)) {
        return segment.file("b" + hex(word) + ".json").then(function (b) {
          var best = new Int8Array(segment.ads).fill(b.rest);
          if (b.rest >= 0) raiseScores(b.none, best, -1, true);
          b.scores.forEach(function (set, score) { raiseScores(set, best, score, true); });
          return { best: best, keys: b.keys };
        });
      }
      return segment.matches(word).then(function (found) {
        var best = new Int8Array(segment.ads).fill(-1);
        found.forEach(function (match) {
          var w = match[0], kind = match[1];
          raiseScores(w[2], best, 3 * 2 + kind);
          raiseScores(w[3], best, 3 * 1 + kind);
          raiseScores(w[4], best, kind);
        });
        return { best: best, keys: found.length };
      });
    };
    // The keys nearest to `word` (at most two edits) in the word part where it would stand and in the
    // inner file of its first two letters, each as [edits, ads, shown]; the ads are counted for the
    // keys of the word part (those of the inner file count 0).
    Segment.prototype.nearest = function (word) {
      var segment = this, piece = Array.from(word).slice(0, 2).join(""), near = new Map();
      function consider(key, shown, ads) {
        var d = editDistance(word, key, 2);
        if (d <= 2 && !(near.has(key) && near.get(key)[1] >= ads)) near.set(key, [d, ads, shown || key]);
      }
      var own = segment.part(lastAtMost(segment.meta.parts, word)).then(function (words) {
        words.forEach(function (w) { consider(w[0], w[1], setSize(w[2]) + setSize(w[3]) + setSize(w[4])); });
      });
      var inner = segment.meta.inner.indexOf(piece) >= 0
        ? segment.file("i" + hex(piece) + ".json").then(function (keys) {
          keys.forEach(function (k) { consider(k, "", 0); });
        })
        : Promise.resolve();
      return Promise.all([own, inner]).then(function () { return Array.from(near.values()); });
    };

    // The head and every segment's meta file, loaded once (until forget()).
    function start() {
      if (!starting) starting = load().catch(function (error) { starting = null; throw error; });
      return starting;
    }

    function load() {
      return fetchJson("index.json", true).then(function (h) {
        if (h.format !== 4) throw new Error("index format " + h.format);
        segments = h.segments.map(function (entry) { return new Segment(entry); });
        segmentOfOrder = [];
        issuesByOrder = [];
        h.segments.forEach(function (entry, i) {
          entry.issues.forEach(function (issue, j) {
            if (entry.gone.indexOf(j) >= 0) return;
            segmentOfOrder[issue.order] = i;
            issuesByOrder[issue.order] = issue;
          });
        });
        issuesByOrder = issuesByOrder.map(function (issue) { return issue || { shown: "", year: "" }; });
        years = Array.from(new Set(issuesByOrder.map(function (i) { return i.year; }))).sort().reverse();
        yearOfOrder = issuesByOrder.map(function (i) { return years.indexOf(i.year); });
        return Promise.all(segments.map(function (s) { return s.load(); })).then(function () {
          var names = new Map();
          mains = [];
          segments.forEach(function (segment) {
            var global = segment.meta.mains.map(function (name) {
              if (!names.has(name)) { names.set(name, mains.length); mains.push(name); }
              return names.get(name);
            });
            for (var ad = 0; ad < segment.ads; ++ad) segment.mainOf[ad] = global[segment.mainOf[ad]];
          });
          return h;
        });
      });
    }

    // The hits of all words: per segment the ads holding every word, their sum of scores; sorted by
    // the sum, then the newer issue, then the smaller number.
    function find(words) {
      return start().then(function () {
        return Promise.all(segments.map(function (segment) {
          return Promise.all(words.map(function (w) { return segment.scores(w); }));
        }));
      }).then(function (perSegment) {
        var keys = new Map();  // per word the count of keys it matched in any segment
        words.forEach(function (w) { keys.set(w, 0); });
        var Top = 8 * words.length + 1;
        var count = 0;
        segments.forEach(function (segment) { count += segment.ads; });
        var sortKeys = new Float64Array(count), n = 0;
        perSegment.forEach(function (scores, s) {
          var segment = segments[s], ads = segment.ads, issueOf = segment.issueOf, live = segment.live;
          var orders = segment.entry.issues.map(function (issue) { return issue.order; });
          scores.forEach(function (score, i) { keys.set(words[i], keys.get(words[i]) + score.keys); });
          var first = scores[0].best;
          for (var ad = 0; ad < ads; ++ad) {
            var total = first[ad];
            if (total < 0) continue;
            for (var i = 1; i < scores.length; ++i) {
              var b = scores[i].best[ad];
              if (b < 0) { total = -1; break; }
              total += b;
            }
            if (total < 0 || !live[issueOf[ad]]) continue;
            sortKeys[n++] = ((Top - total) * 4096 + orders[issueOf[ad]]) * 2097152 + ad;
          }
        });
        return {
          keys: sortKeys.subarray(0, n).sort(),
          missing: words.filter(function (w) { return keys.get(w) === 0; })
        };
      });
    }

    // A hit's key (find's order) names its segment and number.
    function hitOf(key) {
      return [segmentOfOrder[Math.floor(key / 2097152) % 4096], key % 2097152];
    }

    // The values the filters choose among: years (newest first), issues by their order (newest
    // first), type letters, main categories; each hit's as positions in these lists.
    function facetValues() {
      var issues = issuesByOrder.map(function (i) { return i.shown; });
      return { jahr: years, ausgabe: issues, art: TypeLetters, rubrik: mains };
    }
    // Writes the positions of the hit's year, issue, type and main category into `out`.
    function facetsOf(key, out) {
      var ad = key % 2097152, order = Math.floor(key / 2097152) % 4096;
      var segment = segments[segmentOfOrder[order]];
      out[0] = yearOfOrder[order];
      out[1] = order;
      out[2] = segment.typeOf[ad];
      out[3] = segment.mainOf[ad];
    }

    // The data of each hit to show, a promise each, from the files of eight ads that hold them.
    function ads(keys) {
      return Array.from(keys, function (key) {
        var hit = hitOf(key), segment = segments[hit[0]], ad = hit[1];
        var issuePosition = segment.issueOf[ad], type = segment.typeOf[ad];
        var rank = ad - segment.firstOf[issuePosition * TypeLetters.length + type];
        var issue = segment.entry.issues[issuePosition], letter = TypeLetters[type];
        var name = "a" + issuePosition + "-" + letter + Math.floor(rank / PerChunk) + ".json";
        return segment.file(name).then(function (chunk) {
          var entry = chunk[rank % PerChunk], category = segment.meta.categories[entry[3]] || ["", "", 0];
          return {
            url: encodeURIComponent(issue.dir) + "/" + entry[0],
            title: entry[2] || "Anzeige " + entry[1],
            issue: issue.shown,
            line: (letter !== "X" ? TypeNames[letter] + " \u00b7 " : "") + "Nr. " + entry[1] + " \u00b7 " +
              segment.meta.mains[category[2]] + " \u203a " + category[1],
            text: entry[4] + (entry[5] ? " \u2026" : "")
          };
        });
      });
    }

    // Per word the shown form of the nearest indexed word, "" when none is near: the fewest edits,
    // then the most ads.
    function nearest(words) {
      return Promise.all(words.map(function (word) {
        return Promise.all(segments.map(function (s) { return s.nearest(word); })).then(function (found) {
          var all = [].concat.apply([], found);
          all.sort(function (a, b) {
            return a[0] - b[0] || b[1] - a[1] || (a[2] < b[2] ? -1 : a[2] > b[2] ? 1 : 0);
          });
          return all.length ? all[0][2] : "";
        });
      }));
    }

    return {
      // Loads the head (with the segments' meta files) ahead of the first query.
      prepare: function () { start().catch(function () {}); },
      find: find, facetValues: facetValues, facetsOf: facetsOf, ads: ads, nearest: nearest,
      forget: function () { starting = null; segments = []; }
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
  var found = null;  // the hits of the latest query: { query, hits, missing }
  var wide = window.matchMedia("(min-width: 48rem)");
  var filtersOpen = null;  // the reader's choice of the filter panel folded or open, once made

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

  // The address of a hit: the index's address of its page (its pieces encoded), the query carried
  // along for the ad page's marks, then the ad's anchor.
  function hitAddress(url, query) {
    var hash = url.indexOf("#");
    var path = hash >= 0 ? url.slice(0, hash) : url, anchor = hash >= 0 ? url.slice(hash) : "";
    return new URL(path + "?" + new URLSearchParams({ markieren: query }).toString() + anchor, root).href;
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
    removeFilters();
    announce(text);
  }

  function announce(text) {
    if (status) status.textContent = text;
  }

  function countText(total) {
    return total === 0 ? "Keine Anzeige" : total === 1 ? "1 Anzeige" : total.toLocaleString("de-DE") + " Anzeigen";
  }

  // "Meinten Sie: …?": the query with each word that is not indexed replaced by the nearest that is.
  function suggestion(state, missing, nearest) {
    var replacements = new Map();
    missing.forEach(function (key, i) { if (nearest[i]) replacements.set(key, nearest[i]); });
    var replaced = (state.query.match(/[\p{L}\p{N}]+/gu) || []).map(function (w) {
      return replacements.has(keyOf(w)) ? replacements.get(keyOf(w)) : w;
    }).join(" ");
    var p = element("p", "vorschlag", "Meinten Sie: ");
    var link = element("a", null, replaced);
    var next = { query: replaced, filters: new Map(), page: 1 };
    link.href = addressOf(next);
    link.addEventListener("click", function (event) {
      event.preventDefault();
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
    if (state.page > 1) {
      list.appendChild(element("li")).appendChild(pageLink(state, state.page - 1, "\u2190 vorige", "vorige Seite"));
    }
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
    if (state.page < pages) {
      list.appendChild(element("li"))
        .appendChild(pageLink(state, state.page + 1, "n\u00e4chste \u2192", "n\u00e4chste Seite"));
    }
    nav.appendChild(list);
    return nav;
  }

  // ----------------------------------------------------------------------------------- the filters

  // Each filter: its name in the address, its heading, and the values of a hit's facets it shows.
  var Filters = [
    { name: "jahr", legend: "Jahr" },
    {
      name: "ausgabe", legend: "Ausgabe",
      shownWhen: function (state, values) { return state.filters.has("jahr") || values.length <= 12; }
    },
    { name: "art", legend: "Art", label: function (v) { return TypeNames[v] || v; } },
    { name: "rubrik", legend: "Rubrik" }
  ];

  // Per filter its values with their counts among the hits that pass the other filters (the issues
  // counted within the year chosen), and the hits that pass them all, in their order. The counts
  // are a Map from each value (as the address names it) to its count, in the order shown.
  function countFacets(keys, filters) {
    var values = reader.facetValues();
    var lists = FilterNames.map(function (name) { return values[name]; });
    var tallies = lists.map(function (list) { return new Int32Array(list.length); });
    // The position of each chosen value; -1 where the value is not among them (nothing passes).
    var chosen = FilterNames.map(function (name, i) {
      return filters.has(name) ? lists[i].indexOf(filters.get(name)) : -2;
    });
    // The filters a hit fails, one bit each; a filter's own count leaves its own bit out (the year's
    // also the issue's).
    var ignored = FilterNames.map(function (name, i) { return (1 << i) | (name === "jahr" ? 2 : 0); });
    var passing = new Float64Array(keys.length), n = 0, facets = new Int32Array(4);
    for (var k = 0; k < keys.length; ++k) {
      reader.facetsOf(keys[k], facets);
      var failed = 0;
      for (var i = 0; i < 4; ++i) if (chosen[i] !== -2 && facets[i] !== chosen[i]) failed |= 1 << i;
      if (failed === 0) passing[n++] = keys[k];
      for (i = 0; i < 4; ++i) if ((failed & ~ignored[i]) === 0) ++tallies[i][facets[i]];
    }
    var counts = new Map();
    FilterNames.forEach(function (name, i) {
      var shown = new Map(), order = lists[i].map(function (value, j) { return j; });
      if (name === "rubrik") order.sort(function (x, y) { return lists[i][x].localeCompare(lists[i][y], "de"); });
      order.forEach(function (j) {
        if (tallies[i][j] > 0 || chosen[i] === j) shown.set(lists[i][j], tallies[i][j]);
      });
      counts.set(name, shown);
    });
    return { counts: counts, passing: passing.subarray(0, n) };
  }

  function removeFilters() {
    var old = output.parentNode.querySelector(".filter");
    if (old) old.remove();
  }

  // The filter panel beside the hits: per filter "alle" and each value with its count, as radio
  // buttons; choosing one searches again with it. On a narrow screen the panel starts folded.
  function showFilters(state, counted) {
    removeFilters();
    var panel = element("details", "filter");
    panel.open = filtersOpen !== null ? filtersOpen : wide.matches;
    panel.addEventListener("toggle", function () { filtersOpen = panel.open; });
    var summary = panel.appendChild(element("summary", null, "Treffer eingrenzen"));
    var chosen = state.filters.size;
    if (chosen) summary.appendChild(document.createTextNode(" (" + chosen + " gew\u00e4hlt)"));
    Filters.forEach(function (filter) {
      var values = counted.counts.get(filter.name);
      var list = Array.from(values.keys());
      if (filter.shownWhen && !filter.shownWhen(state, list)) return;
      if (list.length < 2 && !state.filters.has(filter.name)) return;
      var set = panel.appendChild(element("fieldset"));
      set.appendChild(element("legend", null, filter.legend));
      var total = 0;
      values.forEach(function (n) { total += n; });
      [""].concat(list).forEach(function (value) {
        var label = set.appendChild(element("label"));
        var radio = label.appendChild(element("input"));
        radio.type = "radio";
        radio.name = "filter-" + filter.name;
        radio.value = value;
        radio.checked = value === "" ? !state.filters.has(filter.name) : state.filters.get(filter.name) === value;
        label.appendChild(element("span", null, value === "" ? "alle" : filter.label ? filter.label(value) : value));
        label.appendChild(element("span", "anzahl", String(value === "" ? total : values.get(value))));
        radio.addEventListener("change", function () {
          var filters = new Map(state.filters);
          if (value === "") filters.delete(filter.name); else filters.set(filter.name, value);
          if (filter.name === "jahr") filters.delete("ausgabe");
          go({ query: state.query, filters: filters, page: 1 });
        });
      });
    });
    output.parentNode.insertBefore(panel, output);
  }

  // ---------------------------------------------------------------------------------------- the hits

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

  // Shows the count and the frame of the hit list; returns the list the hits are added to.
  function show(state, total, shown, extra) {
    output.textContent = "";
    var first = (state.page - 1) * PerPage;
    var heading = element("h2", null, countText(total) + " f\u00fcr \u201e" + state.query + "\u201c" +
      (total > shown && shown ? ", Treffer " + (first + 1) + "\u2013" + (first + shown) : ""));
    output.appendChild(heading);
    if (extra) output.appendChild(extra);
    var list = null;
    if (shown > 0) {
      list = output.appendChild(element("ol", "liste"));
      list.start = first + 1;
    }
    var pages = Math.ceil(total / PerPage);
    if (pages > 1) output.appendChild(pageNavigation(state, pages));
    announce(countText(total) + " gefunden");
    return list;
  }

  // The search of `state`. The count, the filters and the first hits show as soon as the first hit's
  // data is there; the others follow in their order as their files arrive. data-erste on the region
  // holds the milliseconds to the first hits, data-dauer those to the whole page of hits, and
  // aria-busy stands until then.
  function search(state) {
    input.value = state.query;
    var words = queryWords(state.query);
    if (words.length === 0) { output.textContent = ""; removeFilters(); announce(""); return; }
    if (location.protocol === "file:") {
      say("Die Suche braucht einen Webserver: Von der Festplatte ge\u00f6ffnet (file://) kann der Browser " +
        "ihren Index nicht laden.");
      return;
    }
    var number = ++asked;
    var started = performance.now();
    function took() { return String(Math.round(performance.now() - started)); }
    output.setAttribute("aria-busy", "true");
    delete output.dataset.dauer;
    delete output.dataset.erste;
    var key = words.join(" ");
    var hits = found && found.key === key ? Promise.resolve(found) : reader.find(words).then(function (f) {
      f.key = key;
      return f;
    });
    hits.then(function (result) {
      found = result;
      var counted = countFacets(result.keys, state.filters);
      var passing = counted.passing;
      var pages = Math.max(1, Math.ceil(passing.length / PerPage));
      if (state.page > pages) state.page = pages;
      var shown = passing.slice((state.page - 1) * PerPage, state.page * PerPage);
      var pending = reader.ads(shown);
      var nearest = result.keys.length === 0 && result.missing.length
        ? reader.nearest(result.missing) : Promise.resolve(null);
      return Promise.all([pending.length ? pending[0] : null, nearest]).then(function (loaded) {
        if (number !== asked) return null;
        var suggested = loaded[1] && loaded[1].some(function (n) { return n; })
          ? suggestion(state, result.missing, loaded[1]) : null;
        var list = show(state, passing.length, shown.length, suggested);
        if (result.keys.length) showFilters(state, counted); else removeFilters();
        var ads = [], added = 0;
        function addReady() {
          while (added < pending.length && ads[added] && number === asked) {
            list.appendChild(hitItem(ads[added], words, state.query));
            ++added;
          }
        }
        pending.forEach(function (loading, i) {
          loading.then(function (ad) { ads[i] = ad; addReady(); }, function () {});
        });
        ads[0] = loaded[0];
        addReady();
        output.dataset.erste = took();
        return Promise.all(pending).then(function () {
          if (number !== asked) return;
          output.removeAttribute("aria-busy");
          output.dataset.dauer = took();
        });
      });
    }).catch(function () {
      if (number !== asked) return;
      // A newer build may have replaced the one loaded: the next query starts from the head file again.
      reader.forget();
      found = null;
      output.removeAttribute("aria-busy");
      say("Die Suche ist hier nicht verf\u00fcgbar: der Suchindex fehlt oder l\u00e4sst sich nicht laden.");
      output.dataset.erste = output.dataset.dauer = took();
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    var query = input.value.trim();
    if (!query) return;
    go({ query: query, filters: new Map(), page: 1 });
  });
  window.addEventListener("popstate", function () { search(stateOf(location.search)); });
  // A reader who turns to the field is about to search: the index's head, which carries the meta
  // files, loads while the query is typed.
  ["focus", "pointerdown", "input"].forEach(function (type) {
    input.addEventListener(type, function prepare() {
      if (location.protocol !== "file:") reader.prepare();
      input.removeEventListener(type, prepare);
    });
  });
  var initial = stateOf(location.search);
  if (initial.query) search(initial);
})();

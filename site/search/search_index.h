// The site's search index in suche/, built from the word files of the issues (site/search/search_words.h;
// a run leaves an issue's word file beside its pages, the build moves it to .kleinweb/suche/DIR.dat in
// the work folder) and read by the search script (assets/suche.js). Every file is JSON in UTF-8 (.json,
// served as application/json, which static hosts compress), written once under a name that never
// changes its bytes.
//
// The index is a list of segments. A segment holds the ads of one or more issues; its directory
// suche/S/ is named by a hash of the word files it is built from, so that a segment once written keeps
// its name and bytes. A build that finds new issues, or issues converted again, adds one segment for
// them and marks those issues' ads in older segments as gone; the other segments stay as they are.
// A build that would leave more than 8 segments merges the smallest ones (by the ads they hold) into
// the one it makes, so that large segments stay as they are. A build from nothing (no index of this
// format yet), or one that would leave more ads gone than held, makes one segment of all issues.
//
// suche/index.json, the head, replaced as a whole on every build:
//   {"format":4,"segments":[SEGMENT,...]}            segments newest first
//   SEGMENT = {"dir":"S","bytes":n,"issues":[ISSUE,...],"gone":[i,...],"beginnings":["word",...]}
//   ISSUE   = {"dir":"1997_01","shown":"01/1997","year":"1997","month":"01","words":"H","order":n,
//              "types":{"A":nA,"F":nF,"I":nI,"B":nB,"S":nS,"X":nX}}
//     "bytes": the size of all files of the segment; issues of a segment newest first; "words": the
//     hash of the word file the segment was built from (the build's own, to see what changed);
//     "order" ranks the issues of the whole site, 0 the newest (an issue gone: the count of issues);
//     "types" counts the issue's ads per type (A Antwort, F Frage, I Information, B Biete, S Suche, X
//     none of these), every letter present, 0 included; "gone" lists the positions (in "issues") of
//     issues whose ads in this segment are replaced by a later segment or removed: skip them;
//     "beginnings" lists, sorted, the query words (keys) with a file of scores bHH.json in the segment.
//   A head of another format is not read: the next build makes the index anew from the word files.
//
// Ads are numbered per segment from 0: the issues in their order, in each issue the types in the order
// A F I B S X, in each type the ads in the order of the issue's pages. An ad's issue and type therefore
// follow from its number and the counts of the head alone; its "rank" is its place among the ads of its
// issue and type (0 the first).
//
// suche/S/meta.json, per segment:
//   {"mains":["Bauteile und Material",...],
//    "categories":[["0101","Halbleiter und ICs",m],...],      m: position in "mains"
//    "runs":[[[count,m],...],...],                           per issue and type (issue * 6 + the type's
//                                                            place in A F I B S X), in the order of the
//                                                            ads: the next `count` ads are of main
//                                                            category m (counts add up to the type's)
//    "parts":["aa","bc",...],                                the first key of each word part
//    "inner":["ab","ac",...]}                                the two-letter pieces with an inner file
//
// suche/S/wN.json, word part N (N from 0): the segment's words from key parts[N] up to parts[N+1],
//   [[key,shown,title,category,memo],...] in the order of their keys (byte order of UTF-8, the order
//   of JavaScript's string comparison for these characters). `key` is the folded word; `shown` is the
//   word as first written (lower case, with its umlauts: "lötkolben"), "" when it equals the key;
//   `title`, `category` and `memo` are the sets of ads (numbers of this segment) that hold the word in
//   their title, their category (main category, category text, ad number) or their memo text, each ad
//   in the first of the three where it holds it; "" for an empty set.
//
// suche/S/iHH.json, the inner words of a two-letter piece (HH: the piece's UTF-8 bytes in lower-case
//   hexadecimal, listed in "inner"): ["word",...], the keys holding the piece at a place other than
//   their start with at least four characters from there to the key's end, sorted. A query word of
//   four letters or more that is found inside keys takes its first two letters' file, keeps the keys
//   that contain it, and finds each key's postings in the word part parts[] names for it.
//
// suche/S/aI-Tk.json, the hits' data: issue I (position in the segment's "issues"), type letter T, the
//   ads of ranks 8k to 8k+7 of that issue and type: [[place,number,title,c,memo,cut],...], `place` the
//   page and anchor in the issue's directory ("3.html#0101-005"; the issue's "dir" is not encoded:
//   encode it as one path segment), `number` as shown ("0101-005"), `c` the position in "categories",
//   `memo` the memo text with blanks and line ends run together, cut behind a whole word within
//   MemoTextLength (400) characters, `cut` 1 when something followed, else 0. Contact details are not part of
//   the index.
//
// suche/S/bHH.json, the scores of a query word (HH: its UTF-8 bytes in lower-case hexadecimal, listed
//   in the head's "beginnings"): {"keys":k,"rest":r,"none":"set","scores":["set",...]}, per ad the
//   best score (3 * field + kind, see below) the word gives it, exactly as its way through the word
//   parts and the inner file would: "scores" holds 9 sets, the ads of score 0 to 8; "none" the ads it
//   is not found in; every ad in none of these has score `r` (-1: not found), and the set of `r` itself
//   is "". `k` counts the keys the word matches (a key found both at its beginning and inside counts
//   twice). A build writes such a file for a word of three characters or more whose way through the
//   word parts would load at least 48 KB of the segment's files and whose file takes at most three
//   quarters of those bytes, the costliest first, for at most 256 words, their files together at most
//   a tenth of the bytes of the segment's other files. The words tried: the first three characters of
//   a key, any four characters of a key, and from each such word that loads that much, the words one
//   character or one ending longer.
//   These sets may also be written "g..." (gaps): each ad as the count of ads between it and the one
//   before (the first: its own number), numbers written as in runs.
//
// A set of ads is written as text: "" (empty), "b..." (a bitmap) or "r..." (runs), whichever is
// shorter. Both use the 64 characters A-Z a-z 0-9 - _ for the values 0 to 63. A bitmap's character j
// holds ads 6j to 6j+5, bit 0 (value 1) the lowest, up to the character of the highest ad. Runs are
// pairs of numbers (gap, length - 1): the run begins `gap` ads behind the end of the one before (the
// first: behind ad -1, so at ad `gap`). A number is written low five bits first, each character
// carrying five bits, value 32 added where another character follows.
//
// How the browser finds a word (both sides fold alike): a word is a run of letters and digits; its key
// is lower case, with accents and umlaut dots removed (NFD, marks dropped; "ß" as "ss"; æ ø þ ð stay),
// then "ae", "oe", "ue" as "a", "o", "u" from left to right ("Röhre", "Roehre" and "rohre" are "rohre").
// The stem of a key takes off the longest of the endings "nen" "en" "er" "e" "n" "s" when four
// characters stay ("oszilloskope" and "oszilloskop" share "oszilloskop"). A query word matches a key
// as a whole word (equal, or the same stem), at its beginning (the key starts with it) or, for query
// words of four characters or more, inside it (the inner files). Rank of an ad: first the count of
// query words it matches; then the sum over the query words of the best 3 * field + kind (field: title
// 2, category 1, memo 0; kind: whole 2, beginning 1, inside 0); ties to the smaller "order" (newer
// issue), then the smaller ad number. The counts per year, issue, type and main category come from
// the matched ads' numbers with the head and "runs"; only the hits shown load their aI-Tk.json. A
// query word listed in a segment's "beginnings" takes its scores in that segment from its bHH.json. A
// query without hits suggests the keys closest by edit distance among the word part where the query
// word would stand and the inner file of its first two letters.
//
// A build writes a new segment's files into suche/S/ under their names, then replaces index.json as a
// whole (publish/whole_file_replacement.h), then removes the segments the new index.json does not
// name: a reader of the site finds at every moment the old index or the new one, each whole. Segments
// that index.json does not name, left by a run that was killed, and stale copies of index.json are
// removed by the next build. Nothing a build removes is reached through a link: a link in suche/ is
// removed itself, never followed. The segment's files are not synced one by one (a segment has
// thousands); index.json is, after them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

inline constexpr std::string_view SearchDirectoryName = "suche";
inline constexpr std::size_t SearchAdsPerChunk = 8;

struct SearchIndexFigures {
  std::size_t issues = 0;    // live issues in the index
  std::size_t ads = 0;       // live ads
  std::size_t segments = 0;  // segments index.json names
  std::size_t written = 0;   // bytes of the files this build wrote (new segments and the head)
  std::size_t total = 0;     // bytes of all files of the index
  // The issues left out because their word files are of the earlier layout, by directory, newest first.
  std::vector<std::string> earlierLayout;
};

// The warning for the issues of SearchIndexFigures::earlierLayout (German, UTF-8); empty for none.
std::string EarlierLayoutWarning(const std::vector<std::string>& directories);

// Whether a build could write its folders (suche/, the work folder and the word files' folder in it):
// refused, naming the first, when something other than a directory, a link too, holds one of their
// names. A run checks this before its pages take their places, so that a build refused for it leaves
// no pages published without their index.
Status CheckSearchFolders(FileSystem& fs);

// Brings the index in the current directory of `fs` up to date with the word files. The caller holds
// the site's lock (the overview page's). Stop signals wait until the build has ended, so that a
// stopped run leaves the old index or the new one and no temporary file. Refused, its message saying
// why (German, UTF-8), when the index could not be built; the old index then stays as it was. A word
// file of the earlier layout leaves its issue out of the index (named in `figures`); a word file damaged
// in any other way refuses the build.
Status BuildSearchIndex(FileSystem& fs, SearchIndexFigures* figures = nullptr);

}  // namespace kleinweb

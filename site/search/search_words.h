// The words the site's search finds, and the word file each modern run writes beside its issue's pages.
//
// A word is a run of letters and digits, folded as the search script folds a query: lower case, accents
// and umlaut dots removed, "ß" as "ss": "Lötkolben", "LÖTKOLBEN" and "lotkolben" are one word, and so
// are "Straße" and "strasse". The texts are ISO-8859-1, so letters and digits are those of that set;
// the folded words are UTF-8.
//
// The word file suche.dat of an issue directory (all numbers varints: 7 bits a byte, low bits first,
// the high bit set when a byte follows; every text a varint byte length, then its UTF-8 bytes):
//
//   the line "kleinweb-suche 2\n"
//   the issue's name as shown ("01/1997")
//   per ad, in the order of its pages: its place (page and anchor: "1.html#0202-003"), its title, its
//   type and category line, the excerpt of its memo text, the count of its words, then its words
//   (each once, in order), each as its number in the issue: words are numbered from 0 in the order
//   of their first appearance, and the text of a word follows its number there only
//
// The site's index (site/search/search_index.h) is merged from the word files of all issues.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kleinweb {

inline constexpr std::string_view IssueWordFileName = "suche.dat";

// Appends the folded words of `latin1`, in their order, repeats included.
void AppendFoldedWords(std::vector<std::string>& words, std::string_view latin1);

// Appends `latin1` as UTF-8, without control bytes other than tab and line feed, byte 127 and the bytes
// 128 to 159 (no characters in ISO-8859-1).
void AppendUtf8Text(std::string& out, std::string_view latin1);

// What the search shows and finds of one ad. Texts are UTF-8.
struct SearchEntry {
  std::string place;    // "1.html#0202-003", relative to the issue directory
  std::string title;
  std::string line;     // type and category
  std::string excerpt;  // the start of the memo text
  std::vector<std::string> words;  // folded, each once, sorted
};

// The excerpt of a memo's plain text (ISO-8859-1): blanks and line ends run together, at most
// ExcerptLength characters, cut behind the last whole word and marked with " …".
inline constexpr std::size_t ExcerptLength = 160;
std::string MemoExcerpt(std::string_view latin1);

// The entry of an ad: its title, the words of its type and categories and its memo's plain text are
// ISO-8859-1, its line as shown is UTF-8 already. Its words are those of the three texts.
SearchEntry MakeSearchEntry(std::string place, std::string_view title, std::string line, std::string_view lineWords,
                            std::string_view memoPlain);

// Writes one issue's word file in pieces: the head, then the entries one after another.
class WordFileWriter {
 public:
  std::string Head(std::string_view issueShown);
  void AppendEntry(std::string& out, const SearchEntry& entry);

 private:
  std::unordered_map<std::string, std::uint32_t> numbers_;  // the words written so far
};

// Reads a word file entry by entry, so that a large issue is never held whole as entries.
class WordFileReader {
 public:
  // False when the bytes do not start as a word file of this layout.
  bool Start(std::string_view bytes, std::string& issueShown);
  // The next entry; false at the end of the file or, with Broken() true, where it is not of this layout.
  bool Next(SearchEntry& entry);
  bool Broken() const { return broken_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::vector<std::string> words_;  // by their numbers
  bool broken_ = false;
};

// The contents of a word file. False when the bytes are not a word file of this layout.
struct IssueWords {
  std::string issueShown;
  std::vector<SearchEntry> entries;
};
bool ReadWordFile(std::string_view bytes, IssueWords& words);

// Appends `number` as a varint.
void AppendVarint(std::string& out, std::uint64_t number);

}  // namespace kleinweb

// The words the site's search finds, and the word file each modern run writes for its issue.
//
// A word is a run of letters and digits of ISO-8859-1. Its key is folded as the search script folds a
// query word: lower case, accents and umlaut dots removed, "ß" as "ss", then "ae", "oe" and "ue" as
// "a", "o" and "u" from left to right: "Lötkolben", "LOETKOLBEN" and "lotkolben" are one key, and so
// are "Straße" and "strasse". Its shown form is the word in lower case with its marks ("lötkolben").
// Keys and shown forms are UTF-8.
//
// The word file of an issue (all numbers varints: 7 bits a byte, low bits first, the high bit set when
// a byte follows; every text a varint byte length, then its UTF-8 bytes):
//
//   the line "kleinweb-suche 3\n"
//   the issue's year ("1997"), month ("01") and name as shown ("01/1997")
//   per ad, in the order of its pages: its place ("1.html#0202-003"), its number ("0202-003"), its
//   type letter (one byte: A F I B S, X for none), its title, main category, category code and category
//   text, its memo text (blanks run together, cut as MemoText cuts it), one byte 1 when the memo text
//   was cut, else 0; then its title words, its category words (main category, category text and
//   number) and its memo words (at most MemoWordsPerAd), each list a count followed by the words in
//   the order they appear, each word once in the ad and in the first list that holds it. A word is its
//   number in the issue: numbered from 0 in the order of first appearance, the key and the shown form
//   follow its number there only (the shown form empty when it equals the key)
//   the end, 32 bytes: the count of ads of each type A F I B S X (4 bytes each, low byte first), then
//   a 64-bit FNV-1a hash of every byte before it (8 bytes, low byte first)
//
// The site's index (site/search/search_index.h) is built from the word files of all issues.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"
#include "platform/status.h"

namespace kleinweb {

// The word file of an issue as a run writes it beside the issue's pages; the index build moves it into
// the work folder.
inline constexpr std::string_view IssueWordFileName = "suche.dat";
// The first line of a word file of the earlier layout, which the index cannot read: its issue is left
// out of the index until it is converted again.
inline constexpr std::string_view EarlierWordFileMagic = "kleinweb-suche 2\n";

// The type letters in the order the index numbers the ads of an issue.
inline constexpr std::string_view SearchTypeLetters = "AFIBSX";
inline constexpr std::size_t SearchTypes = SearchTypeLetters.size();
// The position of `letter` in SearchTypeLetters; that of X for any other.
std::size_t SearchTypeIndex(char letter);

// Appends the keys of the words of `latin1`, in their order, repeats included.
void AppendFoldedWords(std::vector<std::string>& keys, std::string_view latin1);

// Appends `latin1` as UTF-8, without control bytes other than tab and line feed, byte 127 and the bytes
// 128 to 159 (no characters in ISO-8859-1).
void AppendUtf8Text(std::string& out, std::string_view latin1);

// The characters of memo text the index holds of an ad, enough for a passage around a word near its
// start.
inline constexpr std::size_t MemoTextLength = 400;

// The memo text the index shows: blanks and line ends of `latin1` run together, cut behind the last
// whole word within `length` characters (a single longer word where it stands). Appends it as UTF-8 to
// `out`; true when something was cut off.
bool MemoText(std::string_view latin1, std::size_t length, std::string& out);

// The memo words the word file lists for one ad, at most: the first MemoWordsPerAd distinct words of
// a memo, in their order, find it; a memo holding more (far more than any ad written by hand holds)
// is not found by the words behind them. A run of more than MemoWordLength letters and digits in a
// memo is no word the search finds. Together they bound what one ad's words take, whatever its memo's
// length.
inline constexpr std::size_t MemoWordsPerAd = 10000;
inline constexpr std::size_t MemoWordLength = 100;

struct SearchWord {
  std::string key;
  std::string shown;  // empty when it equals the key
};

// The facts of an ad as the conversion has them: texts ISO-8859-1, the place and number ASCII.
struct SearchAdFacts {
  std::string place;  // "1.html#0202-003", relative to the issue directory
  std::string number;
  char type = 'X';
  std::string_view title;
  std::string_view mainCategory;
  std::string_view categoryCode;
  std::string_view categoryText;
  std::string_view memoPlain;
};

// One ad as a word file holds it. Texts are UTF-8.
struct SearchEntry {
  std::string place;
  std::string number;
  char type = 'X';
  std::string title;
  std::string mainCategory;
  std::string categoryCode;
  std::string categoryText;
  std::string memo;
  bool memoCut = false;
  // The numbers of its words in the issue (WordFileReader::Words), each once in the ad, in the first
  // of the three that holds it, in the order they appear.
  std::array<std::vector<std::uint32_t>, 3> words;  // title, category, memo
};
inline constexpr std::size_t TitleWords = 0, CategoryWords = 1, MemoWords = 2;

// Writes one issue's word file in pieces: the head, the entries one after another, the end. An entry
// is written whole (AppendEntry) or with its memo's plain text in pieces: BeginEntry with the facts
// (their memoPlain unused), AppendMemoPiece for each piece, EndEntry. A word cut at a piece's end is
// carried over to the next piece; of the memo text the entry shows only as much is kept as MemoText
// can take, so that a memo of any length takes bounded memory.
class WordFileWriter {
 public:
  std::string Head(std::string_view year, std::string_view month, std::string_view shown);
  void AppendEntry(std::string& out, const SearchAdFacts& facts);
  void BeginEntry(const SearchAdFacts& facts);
  void AppendMemoPiece(std::string_view latin1);
  void EndEntry(std::string& out);
  std::string End();

 private:
  // The words written so far: an open table of slots by the hash of their keys, the keys one after
  // another in keys_, followed by 8 bytes so that a key is read eight bytes at a time.
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t keyAt = 0;
    std::uint32_t keyLength = 0;  // 0: an empty slot (no key is empty)
    std::uint32_t number = 0;
    std::uint32_t lastAd = 0;  // the ad that held it last, counted from 1
  };
  // The slot of `key`; a fresh one (keyLength 0) when the key is not in the table.
  Slot& SlotOf(std::string_view key, std::uint64_t hash);
  void Grow();

  void Mix(std::string_view bytes);
  // Appends to `items` the words of `latin1` not yet in the ad, counting them in `count`; at most
  // `most` words, each of at most `longest` bytes.
  void AppendWords(std::string& items, std::string_view latin1, std::size_t& count,
                   std::size_t most = SIZE_MAX, std::size_t longest = SIZE_MAX);
  // Keeps of the memo's plain text what MemoText takes: the text as it is while it stays within
  // MemoHeadBytes, then blank runs as one blank and no dropped bytes, up to the character behind the
  // MemoTextLength-th shown one.
  void KeepMemoHead(std::string_view latin1);
  void CompactMemoHead(std::string_view latin1);
  void AppendMemoWords(std::string_view latin1);

  std::vector<Slot> slots_;
  std::string keys_;
  std::uint32_t words_ = 0;
  std::array<std::uint32_t, SearchTypes> types_{};
  std::uint32_t ads_ = 0;
  std::uint64_t hash_ = 0;
  std::string key_;    // the key being folded
  std::string shown_;  // the shown form of a word met for the first time
  std::string text_;   // a text being converted
  std::string items_;  // the words of one field
  // The entry being written: its fields up to the memo text, its title and category words, what is
  // kept of its memo text, its memo words so far and the memo word cut at the last piece's end.
  std::string entryHead_;
  char entryType_ = 'X';
  std::string titleItems_, categoryItems_, memoItems_;
  std::size_t titleCount_ = 0, categoryCount_ = 0, memoCount_ = 0;
  std::string memoHead_;
  std::size_t memoHeadShown_ = 0;  // shown characters in memoHead_ once it is compact
  bool memoHeadCompact_ = false;
  std::string carried_;
  bool carriedTooLong_ = false;
  std::string joined_;
};

// The end of a word file: its counts per type and its hash.
struct WordFileEnd {
  std::array<std::uint32_t, SearchTypes> types{};
  std::uint64_t hash = 0;
};
inline constexpr std::size_t WordFileEndBytes = 4 * SearchTypes + 8;
// False when `bytes` are not the end of a word file.
bool ReadWordFileEnd(std::string_view bytes, WordFileEnd& end);

// Reads a word file entry by entry from bytes in memory or from a file, a piece at a time, so that a
// large issue is never held whole.
class WordFileReader {
 public:
  struct Issue {
    std::string year, month, shown;
  };
  // From `bytes`, which stay in place while the reader reads them.
  explicit WordFileReader(std::string_view bytes);
  // From `file`, open at its start, the file's `size` bytes.
  WordFileReader(ByteFile& file, std::int64_t size);

  // False when the bytes do not start and end as a word file of this layout. A failed read of the
  // file: Failure().
  bool Start(Issue& issue, WordFileEnd& end);
  // The next entry; false at the end of the entries or, with Broken() true, where they are not of
  // this layout or do not match its hash.
  bool Next(SearchEntry& entry);
  bool Broken() const { return broken_; }
  const Status& Failure() const { return failure_; }
  // The words by their numbers, as far as the entries read so far hold them.
  const std::vector<SearchWord>& Words() const { return words_; }

 private:
  bool Have(std::size_t n);
  bool ReadVarint(std::uint64_t& number);
  bool ReadText(std::string& text);
  bool ReadByte(unsigned char& byte);
  bool ReadWords(std::vector<std::uint32_t>& numbers);

  ByteFile* file_ = nullptr;
  std::string buffer_;      // what was read of the file and not yet taken
  std::string_view bytes_;  // the bytes not yet taken
  std::uint64_t left_ = 0;  // bytes of the entries not yet in bytes_
  std::uint64_t hash_ = 0;
  WordFileEnd end_;
  std::vector<SearchWord> words_;
  bool broken_ = false;
  Status failure_;
};

// Appends `number` as a varint.
void AppendVarint(std::string& out, std::uint64_t number);

}  // namespace kleinweb

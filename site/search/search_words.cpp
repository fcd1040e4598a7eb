#include "site/search/search_words.h"

#include <algorithm>
#include <array>

namespace kleinweb {

namespace {

constexpr std::string_view WordFileMagic = "kleinweb-suche 3\n";
constexpr std::uint64_t HashStart = 14695981039346656037ULL;
constexpr std::uint64_t HashFactor = 1099511628211ULL;

std::string Utf8(unsigned c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The folded form of every ISO-8859-1 byte as UTF-8 (before "ae", "oe", "ue" are joined); empty for the
// bytes that are no letter or digit.
const std::array<std::string, 256>& FoldTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (unsigned c = '0'; c <= '9'; ++c) t[c] = Utf8(c);
    for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = Utf8(c);
    for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = Utf8(c + 32);
    // Letters and digits of the upper half that keep their form: ª ² ³ µ ¹ º ¼ ½ ¾.
    for (unsigned c : {0xAAu, 0xB2u, 0xB3u, 0xB5u, 0xB9u, 0xBAu, 0xBCu, 0xBDu, 0xBEu}) t[c] = Utf8(c);
    // The small letters from à to ÿ (× and ÷ are none) without their marks; capitals lie 32 below.
    constexpr std::string_view Bare = "aaaaaa\xE6" "ceeeeiiii\xF0nooooo" "X\xF8uuuuy\xFEy";
    for (unsigned c = 0xE0; c <= 0xFF; ++c) {
      const unsigned char bare = static_cast<unsigned char>(Bare[c - 0xE0]);
      if (c == 0xF7) continue;
      t[c] = Utf8(bare);
      if (c != 0xFF) t[c - 32] = Utf8(bare);
    }
    t[0xDF] = "ss";
    return t;
  }();
  return table;
}

// The lower case of an ISO-8859-1 letter or digit, as UTF-8.
std::string_view Lower(unsigned char b) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (unsigned c = 0; c < 256; ++c) {
      unsigned lower = c;
      if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) lower = c + 32;
      t[c] = Utf8(lower);
    }
    return t;
  }();
  return table[b];
}

// "ae", "oe" and "ue" joined to "a", "o" and "u", from left to right.
void JoinVowelPairs(std::string& key) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < key.size(); ++at) {
    key[out++] = key[at];
    const char c = key[at];
    if ((c == 'a' || c == 'o' || c == 'u') && at + 1 < key.size() && key[at + 1] == 'e') ++at;
  }
  key.resize(out);
}

// Calls `visit(key, shown)` for every word of `latin1`, in order.
template <typename Visit>
void ForEachWord(std::string_view latin1, Visit visit) {
  const std::array<std::string, 256>& fold = FoldTable();
  std::string key, shown;
  for (std::size_t at = 0; at <= latin1.size(); ++at) {
    const unsigned char b = at < latin1.size() ? static_cast<unsigned char>(latin1[at]) : 0;
    const std::string& folded = fold[b];
    if (at < latin1.size() && !folded.empty()) {
      key += folded;
      shown += Lower(b);
    } else if (!key.empty()) {
      JoinVowelPairs(key);
      visit(key, shown);
      key.clear();
      shown.clear();
    }
  }
}

bool Dropped(unsigned char b) { return (b < 0x20 && b != '\t' && b != '\n') || (b >= 0x7F && b < 0xA0); }

bool ReadVarint(std::string_view bytes, std::size_t& at, std::uint64_t& number) {
  number = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return false;
    const unsigned char b = static_cast<unsigned char>(bytes[at++]);
    number |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool ReadText(std::string_view bytes, std::size_t& at, std::string& text) {
  std::uint64_t length = 0;
  if (!ReadVarint(bytes, at, length) || length > bytes.size() - at) return false;
  text.assign(bytes.substr(at, static_cast<std::size_t>(length)));
  at += static_cast<std::size_t>(length);
  return true;
}

bool ReadByte(std::string_view bytes, std::size_t& at, unsigned char& byte) {
  if (at >= bytes.size()) return false;
  byte = static_cast<unsigned char>(bytes[at++]);
  return true;
}

void AppendText(std::string& out, std::string_view text) {
  AppendVarint(out, text.size());
  out += text;
}

void AppendFixed(std::string& out, std::uint64_t number, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((number >> (8 * i)) & 0xFF);
}

std::uint64_t ReadFixed(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t number = 0;
  for (int i = 0; i < count; ++i) {
    number |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)])) << (8 * i);
  }
  return number;
}

}  // namespace

std::size_t SearchTypeIndex(char letter) {
  const std::size_t at = SearchTypeLetters.find(letter);
  return at == std::string_view::npos || letter == '\0' ? SearchTypes - 1 : at;
}

void AppendVarint(std::string& out, std::uint64_t number) {
  while (number >= 0x80) {
    out += static_cast<char>((number & 0x7F) | 0x80);
    number >>= 7;
  }
  out += static_cast<char>(number);
}

void AppendFoldedWords(std::vector<std::string>& keys, std::string_view latin1) {
  ForEachWord(latin1, [&keys](const std::string& key, const std::string&) { keys.push_back(key); });
}

void AppendUtf8Text(std::string& out, std::string_view latin1) {
  for (const char c : latin1) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (Dropped(b)) continue;
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

bool MemoText(std::string_view latin1, std::size_t length, std::string& out) {
  std::string flat;
  bool blank = false;
  bool cut = false;
  for (const char c : latin1) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
      blank = !flat.empty();
      continue;
    }
    if (Dropped(b)) continue;
    if (flat.size() + (blank ? 1 : 0) >= length) {
      cut = true;
      // Behind the last whole word; a single word longer than the text is cut where it stands.
      if (!blank) {
        const std::size_t space = flat.rfind(' ');
        if (space != std::string::npos) flat.resize(space);
      }
      break;
    }
    if (blank) flat += ' ';
    blank = false;
    flat += c;
  }
  AppendUtf8Text(out, flat);
  return cut;
}

SearchEntry MakeSearchEntry(const SearchAdFacts& facts) {
  SearchEntry entry;
  entry.place = facts.place;
  entry.number = facts.number;
  entry.type = SearchTypeLetters[SearchTypeIndex(facts.type)];
  AppendUtf8Text(entry.title, facts.title);
  AppendUtf8Text(entry.mainCategory, facts.mainCategory);
  AppendUtf8Text(entry.categoryCode, facts.categoryCode);
  AppendUtf8Text(entry.categoryText, facts.categoryText);
  entry.memoCut = MemoText(facts.memoPlain, MemoTextLength, entry.memo);

  std::unordered_set<std::string> seen;
  auto collect = [&seen](std::vector<SearchWord>& words, std::string_view latin1) {
    ForEachWord(latin1, [&](const std::string& key, const std::string& shown) {
      if (seen.insert(key).second) words.push_back({key, shown == key ? std::string() : shown});
    });
  };
  collect(entry.words[TitleWords], facts.title);
  collect(entry.words[CategoryWords], facts.mainCategory);
  collect(entry.words[CategoryWords], facts.categoryText);
  collect(entry.words[CategoryWords], facts.number);
  collect(entry.words[MemoWords], facts.memoPlain);
  for (std::vector<SearchWord>& words : entry.words) {
    std::sort(words.begin(), words.end(), [](const SearchWord& a, const SearchWord& b) { return a.key < b.key; });
  }
  return entry;
}

void WordFileWriter::Mix(std::string_view bytes) {
  for (const char c : bytes) {
    hash_ ^= static_cast<unsigned char>(c);
    hash_ *= HashFactor;
  }
}

std::string WordFileWriter::Head(std::string_view year, std::string_view month, std::string_view shown) {
  numbers_.clear();
  types_ = {};
  hash_ = HashStart;
  std::string head(WordFileMagic);
  AppendText(head, year);
  AppendText(head, month);
  AppendText(head, shown);
  Mix(head);
  return head;
}

void WordFileWriter::AppendEntry(std::string& out, const SearchEntry& entry) {
  const std::size_t from = out.size();
  AppendText(out, entry.place);
  AppendText(out, entry.number);
  out += entry.type;
  AppendText(out, entry.title);
  AppendText(out, entry.mainCategory);
  AppendText(out, entry.categoryCode);
  AppendText(out, entry.categoryText);
  AppendText(out, entry.memo);
  out += static_cast<char>(entry.memoCut ? 1 : 0);
  for (const std::vector<SearchWord>& words : entry.words) {
    AppendVarint(out, words.size());
    for (const SearchWord& word : words) {
      const auto [found, isNew] = numbers_.try_emplace(word.key, static_cast<std::uint32_t>(numbers_.size()));
      AppendVarint(out, found->second);
      if (isNew) {
        AppendText(out, word.key);
        AppendText(out, word.shown);
      }
    }
  }
  ++types_[SearchTypeIndex(entry.type)];
  Mix(std::string_view(out).substr(from));
}

std::string WordFileWriter::End() {
  std::string end;
  for (const std::uint32_t count : types_) AppendFixed(end, count, 4);
  Mix(end);
  AppendFixed(end, hash_, 8);
  return end;
}

bool ReadWordFileEnd(std::string_view bytes, WordFileEnd& end) {
  if (bytes.size() != WordFileEndBytes) return false;
  for (std::size_t type = 0; type < SearchTypes; ++type) {
    end.types[type] = static_cast<std::uint32_t>(ReadFixed(bytes, 4 * type, 4));
  }
  end.hash = ReadFixed(bytes, 4 * SearchTypes, 8);
  return true;
}

bool WordFileReader::Start(std::string_view bytes, Issue& issue, WordFileEnd& end) {
  words_.clear();
  at_ = WordFileMagic.size();
  broken_ = !bytes.starts_with(WordFileMagic) || bytes.size() < WordFileMagic.size() + WordFileEndBytes ||
            !ReadWordFileEnd(bytes.substr(bytes.size() - WordFileEndBytes), end);
  if (!broken_) {
    bytes_ = bytes.substr(0, bytes.size() - WordFileEndBytes);
    std::uint64_t hash = HashStart;
    for (const char c : bytes.substr(0, bytes.size() - 8)) {
      hash ^= static_cast<unsigned char>(c);
      hash *= HashFactor;
    }
    broken_ = hash != end.hash;
  }
  if (!broken_) {
    broken_ = !ReadText(bytes_, at_, issue.year) || !ReadText(bytes_, at_, issue.month) ||
              !ReadText(bytes_, at_, issue.shown);
  }
  return !broken_;
}

bool WordFileReader::ReadWords(std::vector<SearchWord>& words) {
  std::uint64_t count = 0;
  if (!ReadVarint(bytes_, at_, count) || count > bytes_.size() - at_) return false;
  words.resize(static_cast<std::size_t>(count));
  for (SearchWord& word : words) {
    std::uint64_t number = 0;
    if (!ReadVarint(bytes_, at_, number) || number > words_.size()) return false;
    if (number == words_.size()) {
      SearchWord added;
      if (!ReadText(bytes_, at_, added.key) || added.key.empty() || !ReadText(bytes_, at_, added.shown)) return false;
      words_.push_back(std::move(added));
    }
    word = words_[static_cast<std::size_t>(number)];
  }
  return true;
}

bool WordFileReader::Next(SearchEntry& entry) {
  if (broken_ || at_ >= bytes_.size()) return false;
  unsigned char type = 0, cut = 0;
  const bool read = ReadText(bytes_, at_, entry.place) && ReadText(bytes_, at_, entry.number) &&
                    ReadByte(bytes_, at_, type) && ReadText(bytes_, at_, entry.title) &&
                    ReadText(bytes_, at_, entry.mainCategory) && ReadText(bytes_, at_, entry.categoryCode) &&
                    ReadText(bytes_, at_, entry.categoryText) && ReadText(bytes_, at_, entry.memo) &&
                    ReadByte(bytes_, at_, cut) && cut <= 1 && ReadWords(entry.words[TitleWords]) &&
                    ReadWords(entry.words[CategoryWords]) && ReadWords(entry.words[MemoWords]);
  if (!read) {
    broken_ = true;
    return false;
  }
  entry.type = SearchTypeLetters[SearchTypeIndex(static_cast<char>(type))];
  entry.memoCut = cut == 1;
  return true;
}

}  // namespace kleinweb

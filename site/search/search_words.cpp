#include "site/search/search_words.h"

#include <algorithm>
#include <array>

namespace kleinweb {

namespace {

constexpr std::string_view WordFileMagic = "kleinweb-suche 2\n";
constexpr std::string_view Ellipsis = " \u2026";

// The folded form of every ISO-8859-1 byte as UTF-8; empty for the bytes that are no letter or digit.
const std::array<std::string, 256>& FoldTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    auto utf8 = [](unsigned c) {
      std::string s;
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
      return s;
    };
    for (unsigned c = '0'; c <= '9'; ++c) t[c] = utf8(c);
    for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = utf8(c);
    for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = utf8(c + 32);
    // Letters and digits of the upper half that keep their form: ª ² ³ µ ¹ º ¼ ½ ¾.
    for (unsigned c : {0xAAu, 0xB2u, 0xB3u, 0xB5u, 0xB9u, 0xBAu, 0xBCu, 0xBDu, 0xBEu}) t[c] = utf8(c);
    // The small letters from à to ÿ (× and ÷ are none) without their marks; capitals lie 32 below.
    constexpr std::string_view Bare = "aaaaaa\xE6" "ceeeeiiii\xF0nooooo" "X\xF8uuuuy\xFEy";
    for (unsigned c = 0xE0; c <= 0xFF; ++c) {
      const unsigned char bare = static_cast<unsigned char>(Bare[c - 0xE0]);
      if (c == 0xF7) continue;
      t[c] = utf8(bare);
      if (c != 0xFF) t[c - 32] = utf8(bare);
    }
    t[0xDF] = "ss";
    return t;
  }();
  return table;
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

void AppendText(std::string& out, std::string_view text) {
  AppendVarint(out, text.size());
  out += text;
}

}  // namespace

void AppendVarint(std::string& out, std::uint64_t number) {
  while (number >= 0x80) {
    out += static_cast<char>((number & 0x7F) | 0x80);
    number >>= 7;
  }
  out += static_cast<char>(number);
}

void AppendFoldedWords(std::vector<std::string>& words, std::string_view latin1) {
  const std::array<std::string, 256>& fold = FoldTable();
  std::string word;
  for (std::size_t at = 0; at <= latin1.size(); ++at) {
    const std::string* folded = at < latin1.size() ? &fold[static_cast<unsigned char>(latin1[at])] : nullptr;
    if (folded && !folded->empty()) {
      word += *folded;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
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

std::string MemoExcerpt(std::string_view latin1) {
  std::string flat;
  bool blank = false;
  for (const char c : latin1) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
      blank = !flat.empty();
      continue;
    }
    if (Dropped(b)) continue;
    if (blank) flat += ' ';
    blank = false;
    flat += c;
  }
  const bool cut = flat.size() > ExcerptLength;
  if (cut) {
    // Behind the last whole word; a single word longer than the excerpt is cut where it stands.
    flat.resize(ExcerptLength);
    const std::size_t space = flat.rfind(' ');
    if (space != std::string::npos) flat.resize(space);
  }
  std::string excerpt;
  AppendUtf8Text(excerpt, flat);
  if (cut) excerpt += Ellipsis;
  return excerpt;
}

SearchEntry MakeSearchEntry(std::string place, std::string_view title, std::string line, std::string_view lineWords,
                            std::string_view memoPlain) {
  SearchEntry entry;
  entry.place = std::move(place);
  AppendUtf8Text(entry.title, title);
  entry.line = std::move(line);
  entry.excerpt = MemoExcerpt(memoPlain);
  AppendFoldedWords(entry.words, title);
  AppendFoldedWords(entry.words, lineWords);
  AppendFoldedWords(entry.words, memoPlain);
  std::sort(entry.words.begin(), entry.words.end());
  entry.words.erase(std::unique(entry.words.begin(), entry.words.end()), entry.words.end());
  return entry;
}

std::string WordFileWriter::Head(std::string_view issueShown) {
  numbers_.clear();
  std::string head(WordFileMagic);
  AppendText(head, issueShown);
  return head;
}

void WordFileWriter::AppendEntry(std::string& out, const SearchEntry& entry) {
  AppendText(out, entry.place);
  AppendText(out, entry.title);
  AppendText(out, entry.line);
  AppendText(out, entry.excerpt);
  AppendVarint(out, entry.words.size());
  for (const std::string& word : entry.words) {
    const auto [found, isNew] = numbers_.try_emplace(word, static_cast<std::uint32_t>(numbers_.size()));
    AppendVarint(out, found->second);
    if (isNew) AppendText(out, word);
  }
}

bool WordFileReader::Start(std::string_view bytes, std::string& issueShown) {
  bytes_ = bytes;
  at_ = WordFileMagic.size();
  words_.clear();
  broken_ = !bytes.starts_with(WordFileMagic) || !ReadText(bytes_, at_, issueShown);
  return !broken_;
}

bool WordFileReader::Next(SearchEntry& entry) {
  if (broken_ || at_ >= bytes_.size()) return false;
  std::uint64_t count = 0;
  if (!ReadText(bytes_, at_, entry.place) || !ReadText(bytes_, at_, entry.title) || !ReadText(bytes_, at_, entry.line) ||
      !ReadText(bytes_, at_, entry.excerpt) || !ReadVarint(bytes_, at_, count) || count > bytes_.size() - at_) {
    broken_ = true;
    return false;
  }
  entry.words.resize(static_cast<std::size_t>(count));
  for (std::string& word : entry.words) {
    std::uint64_t number = 0;
    bool read = ReadVarint(bytes_, at_, number) && number <= words_.size();
    if (read && number == words_.size()) {
      std::string text;
      read = ReadText(bytes_, at_, text) && !text.empty();
      if (read) words_.push_back(std::move(text));
    }
    if (!read) {
      broken_ = true;
      return false;
    }
    word = words_[static_cast<std::size_t>(number)];
  }
  return true;
}

bool ReadWordFile(std::string_view bytes, IssueWords& words) {
  words = IssueWords{};
  WordFileReader reader;
  if (!reader.Start(bytes, words.issueShown)) return false;
  SearchEntry entry;
  while (reader.Next(entry)) words.entries.push_back(entry);
  return !reader.Broken();
}

}  // namespace kleinweb

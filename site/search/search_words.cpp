#include "site/search/search_words.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kleinweb {

namespace {

constexpr std::string_view WordFileMagic = "kleinweb-suche 3\n";
constexpr std::uint64_t HashStart = 14695981039346656037ULL;
constexpr std::uint64_t HashFactor = 1099511628211ULL;

// `hash` with `bytes` mixed in (FNV-1a). The hash is kept in a local: a member would be stored at every
// byte, since a char may alias it.
std::uint64_t Mixed(std::uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * HashFactor;
  return hash;
}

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

// The folded form of every ISO-8859-1 byte as UTF-8 (before "ae", "oe", "ue" are joined): at most two
// bytes, none for the bytes that are no letter or digit.
struct Folded {
  char bytes[2] = {0, 0};
  std::uint8_t length = 0;
};

Folded FoldedOf(std::string_view utf8) {
  Folded folded;
  folded.length = static_cast<std::uint8_t>(utf8.size());
  for (std::size_t at = 0; at < utf8.size(); ++at) folded.bytes[at] = utf8[at];
  return folded;
}

const std::array<Folded, 256>& FoldTable() {
  static const std::array<Folded, 256> table = [] {
    std::array<Folded, 256> t;
    for (unsigned c = '0'; c <= '9'; ++c) t[c] = FoldedOf(Utf8(c));
    for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = FoldedOf(Utf8(c));
    for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = FoldedOf(Utf8(c + 32));
    // Letters and digits of the upper half that keep their form: ª ² ³ µ ¹ º ¼ ½ ¾.
    for (unsigned c : {0xAAu, 0xB2u, 0xB3u, 0xB5u, 0xB9u, 0xBAu, 0xBCu, 0xBDu, 0xBEu})
      t[c] = FoldedOf(Utf8(c));
    // The small letters from à to ÿ (× and ÷ are none) without their marks; capitals lie 32 below.
    constexpr std::string_view Bare =
        "aaaaaa\xE6"
        "ceeeeiiii\xF0nooooo"
        "X\xF8uuuuy\xFEy";
    for (unsigned c = 0xE0; c <= 0xFF; ++c) {
      const unsigned char bare = static_cast<unsigned char>(Bare[c - 0xE0]);
      if (c == 0xF7) continue;
      t[c] = FoldedOf(Utf8(bare));
      if (c != 0xFF) t[c - 32] = FoldedOf(Utf8(bare));
    }
    t[0xDF] = FoldedOf("ss");
    return t;
  }();
  return table;
}

// Sets `shown` to the shown form of a word of ISO-8859-1 letters and digits: lower case, as UTF-8.
void SetShownOf(std::string& shown, std::string_view latin1) {
  shown.clear();
  for (const char c : latin1) {
    unsigned b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) b += 32;
    if (b < 0x80) {
      shown += static_cast<char>(b);
    } else {
      shown += static_cast<char>(0xC0 | (b >> 6));
      shown += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
}

// The bytes a key buffer holds behind its key, so that keys are read eight bytes at a time.
constexpr std::size_t KeySlack = 8;

// The `n` bytes at `at` (1 to 8 of them, readable up to at + 8) as a number, the bytes behind them 0.
std::uint64_t KeyPiece(const char* at, std::size_t n) {
  std::uint64_t piece;
  std::memcpy(&piece, at, 8);
  return n >= 8 ? piece : piece & ((std::uint64_t{1} << (8 * n)) - 1);
}

// Whether the `n` bytes at `a` and `b` are the same, both readable up to KeySlack bytes behind them.
bool SameKey(const char* a, const char* b, std::size_t n) {
  for (; n > 8; n -= 8, a += 8, b += 8) {
    if (KeyPiece(a, 8) != KeyPiece(b, 8)) return false;
  }
  return KeyPiece(a, n) == KeyPiece(b, n);
}

// A 64-bit hash of a key for the writer's table of words, eight bytes at a time; the key's buffer is
// readable up to KeySlack bytes behind it.
std::uint64_t KeyHash(std::string_view key) {
  constexpr std::uint64_t Factor = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = key.size() * Factor;
  const char* at = key.data();
  std::size_t left = key.size();
  for (; left > 8; left -= 8, at += 8) {
    hash = (hash ^ KeyPiece(at, 8)) * Factor;
    hash ^= hash >> 29;
  }
  hash = (hash ^ KeyPiece(at, left)) * Factor;
  hash ^= hash >> 32;
  hash *= 0xD6E8FEB86659FD93ULL;
  hash ^= hash >> 32;
  return hash;
}

// The folded character of every ISO-8859-1 byte whose fold is one ASCII byte; 0 for the bytes that
// are no letter or digit, 1 for those whose fold takes two bytes (FoldTable).
const std::array<unsigned char, 256>& AsciiFoldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    const std::array<Folded, 256>& fold = FoldTable();
    for (std::size_t c = 0; c < 256; ++c) {
      if (fold[c].length == 1) t[c] = static_cast<unsigned char>(fold[c].bytes[0]);
      else if (fold[c].length == 2) t[c] = 1;
    }
    return t;
  }();
  return table;
}

// Calls `visit(key, word, hash)` for every word of `latin1`, in order: its key (held in `key`, reused,
// readable up to KeySlack bytes behind the key), the word as it stands and KeyHash of the key. "ae",
// "oe" and "ue" are joined to "a", "o" and "u" as the key grows, from left to right: an "e" behind an
// "a", "o" or "u" that did not join one already is left out.
template <typename Visit>
void ForEachWord(std::string_view latin1, std::string& key, Visit visit) {
  const std::array<Folded, 256>& fold = FoldTable();
  const std::array<unsigned char, 256>& ascii = AsciiFoldTable();
  // A key takes at most two bytes a character.
  if (key.size() < 2 * latin1.size() + KeySlack) key.resize(2 * latin1.size() + KeySlack);
  char* const keyStart = key.data();
  const auto* const bytes = reinterpret_cast<const unsigned char*>(latin1.data());
  const std::size_t size = latin1.size();
  std::size_t at = 0;
  for (;;) {
    while (at < size && ascii[bytes[at]] == 0) ++at;
    if (at == size) return;
    const std::size_t start = at;
    char* out = keyStart;
    bool joins = false;  // the last character of the key takes an "e"
    for (; at < size; ++at) {
      const unsigned char c = ascii[bytes[at]];
      if (c <= 1) {
        if (c == 0) break;
        const Folded& folded = fold[bytes[at]];
        *out++ = folded.bytes[0];
        *out++ = folded.bytes[1];
        joins = false;
        continue;
      }
      // An "e" that joins is written and left behind the key's end.
      const bool joined = joins && c == 'e';
      *out = static_cast<char>(c);
      out += joined ? 0 : 1;
      joins = !joined && (c == 'a' || c == 'o' || c == 'u');
    }
    const std::string_view folded(keyStart, static_cast<std::size_t>(out - keyStart));
    visit(folded, latin1.substr(start, at - start), KeyHash(folded));
  }
}

bool Dropped(unsigned char b) { return (b < 0x20 && b != '\t' && b != '\n') || (b >= 0x7F && b < 0xA0); }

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
    number |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]))
              << (8 * i);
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
  std::string key;
  ForEachWord(latin1, key, [&keys](std::string_view folded, std::string_view, std::uint64_t) {
    keys.emplace_back(folded);
  });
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

namespace {

// What MemoText makes of each byte of ISO-8859-1: its UTF-8 bytes (none for a blank or a dropped byte).
struct MemoByte {
  char bytes[2] = {0, 0};
  std::uint8_t length = 0;
  bool blank = false;
};

const std::array<MemoByte, 256>& MemoBytes() {
  static const std::array<MemoByte, 256> table = [] {
    std::array<MemoByte, 256> t;
    for (unsigned b = 0; b < 256; ++b) {
      MemoByte& m = t[b];
      m.blank = b == ' ' || b == '\t' || b == '\n' || b == '\r';
      if (m.blank || Dropped(static_cast<unsigned char>(b))) continue;
      if (b < 0x80) {
        m.bytes[0] = static_cast<char>(b);
        m.length = 1;
      } else {
        m.bytes[0] = static_cast<char>(0xC0 | (b >> 6));
        m.bytes[1] = static_cast<char>(0x80 | (b & 0x3F));
        m.length = 2;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

bool MemoText(std::string_view latin1, std::size_t length, std::string& out) {
  // Written as UTF-8 straight into room made in `out` for `length` characters of two bytes (and the
  // two bytes every character's piece is copied as); `characters` counts the characters written.
  // Without a branch but the one at the cut: a blank is written in front of every character while
  // blanks stand between it and the character before.
  const std::array<MemoByte, 256>& kinds = MemoBytes();
  const std::size_t start = out.size();
  out.resize(start + 2 * length + 2);
  char* const base = out.data();
  char* at = base + start;
  std::size_t lastSpace = std::string::npos;  // where in `out` the last blank between words stands
  std::size_t characters = 0;
  bool blank = false;
  for (const char c : latin1) {
    const MemoByte& kind = kinds[static_cast<unsigned char>(c)];
    const bool character = kind.length != 0;
    if (character && characters + (blank ? 1 : 0) >= length) {
      // Behind the last whole word; a single word longer than the text is cut where it stands.
      out.resize(!blank && lastSpace != std::string::npos ? lastSpace : static_cast<std::size_t>(at - base));
      return true;
    }
    const bool space = character && blank;
    *at = ' ';
    lastSpace = space ? static_cast<std::size_t>(at - base) : lastSpace;
    at += space ? 1 : 0;
    characters += space ? 1 : 0;
    std::memcpy(at, kind.bytes, 2);
    at += kind.length;
    characters += character ? 1 : 0;
    blank = character ? false : kind.blank ? characters != 0 : blank;
  }
  out.resize(static_cast<std::size_t>(at - base));
  return false;
}

void WordFileWriter::Mix(std::string_view bytes) { hash_ = Mixed(hash_, bytes); }

std::string WordFileWriter::Head(std::string_view year, std::string_view month, std::string_view shown) {
  slots_.assign(1024, Slot());
  keys_.assign(KeySlack, '\0');
  words_ = 0;
  types_ = {};
  ads_ = 0;
  hash_ = HashStart;
  std::string head(WordFileMagic);
  AppendText(head, year);
  AppendText(head, month);
  AppendText(head, shown);
  Mix(head);
  return head;
}

WordFileWriter::Slot& WordFileWriter::SlotOf(std::string_view key, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.keyLength == 0) return slot;
    if (slot.hash == hash && slot.keyLength == key.size() &&
        SameKey(keys_.data() + slot.keyAt, key.data(), key.size())) {
      return slot;
    }
  }
}

void WordFileWriter::Grow() {
  std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.keyLength != 0)
      SlotOf(std::string_view(keys_.data() + slot.keyAt, slot.keyLength), slot.hash) = slot;
  }
}

void WordFileWriter::AppendWords(std::string& items, std::string_view latin1, std::size_t& count,
                                 std::size_t most, std::size_t longest) {
  if (slots_.empty()) {
    keys_.assign(KeySlack, '\0');
    Grow();
  }
  ForEachWord(latin1, key_, [&](std::string_view key, std::string_view word, std::uint64_t hash) {
    if (word.size() > longest) return;
    Slot* slot = &SlotOf(key, hash);
    if (slot->keyLength == 0 || slot->lastAd != ads_) {
      if (count >= most) return;
    }
    if (slot->keyLength == 0) {
      if (2 * (words_ + 1) > slots_.size()) {
        Grow();
        slot = &SlotOf(key, hash);
      }
      const std::size_t keyAt = keys_.size() - KeySlack;
      *slot = Slot{hash, keyAt, static_cast<std::uint32_t>(key.size()), words_++, ads_};
      keys_.resize(keyAt);
      keys_ += key;
      keys_.append(KeySlack, '\0');
      AppendVarint(items, slot->number);
      AppendText(items, key);
      SetShownOf(shown_, word);
      AppendText(items, shown_ == key ? std::string_view() : std::string_view(shown_));
    } else if (slot->lastAd == ads_) {
      return;  // once in the ad
    } else {
      slot->lastAd = ads_;
      AppendVarint(items, slot->number);
    }
    ++count;
  });
}

void WordFileWriter::AppendEntry(std::string& out, const SearchAdFacts& facts) {
  BeginEntry(facts);
  AppendMemoPiece(facts.memoPlain);
  EndEntry(out);
}

void WordFileWriter::BeginEntry(const SearchAdFacts& facts) {
  ++ads_;
  entryHead_.clear();
  const char type = SearchTypeLetters[SearchTypeIndex(facts.type)];
  AppendText(entryHead_, facts.place);
  AppendText(entryHead_, facts.number);
  entryHead_ += type;
  entryType_ = type;
  for (const std::string_view latin1 :
       {facts.title, facts.mainCategory, facts.categoryCode, facts.categoryText}) {
    text_.clear();
    AppendUtf8Text(text_, latin1);
    AppendText(entryHead_, text_);
  }
  titleItems_.clear();
  categoryItems_.clear();
  memoItems_.clear();
  titleCount_ = categoryCount_ = memoCount_ = 0;
  AppendWords(titleItems_, facts.title, titleCount_);
  for (const std::string_view latin1 :
       {facts.mainCategory, facts.categoryText, std::string_view(facts.number)})
    AppendWords(categoryItems_, latin1, categoryCount_);
  memoHead_.clear();
  memoHeadShown_ = 0;
  memoHeadCompact_ = false;
  carried_.clear();
  carriedTooLong_ = false;
}

namespace {
// The plain memo text kept as it is: what a memo written by hand holds whole.
constexpr std::size_t MemoHeadBytes = 4096;
}  // namespace

void WordFileWriter::KeepMemoHead(std::string_view latin1) {
  if (!memoHeadCompact_) {
    if (memoHead_.size() + latin1.size() <= MemoHeadBytes) {
      memoHead_ += latin1;
      return;
    }
    std::string kept;
    kept.swap(memoHead_);
    memoHeadCompact_ = true;
    memoHeadShown_ = 0;
    CompactMemoHead(kept);
  }
  CompactMemoHead(latin1);
}

void WordFileWriter::CompactMemoHead(std::string_view latin1) {
  for (const char c : latin1) {
    if (memoHeadShown_ > MemoTextLength) return;
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') {
      if (!memoHead_.empty() && memoHead_.back() != ' ') memoHead_ += ' ';
      continue;
    }
    if (Dropped(b)) continue;
    memoHead_ += c;
    ++memoHeadShown_;
  }
}

void WordFileWriter::AppendMemoWords(std::string_view latin1) {
  AppendWords(memoItems_, latin1, memoCount_, MemoWordsPerAd, MemoWordLength);
}

void WordFileWriter::AppendMemoPiece(std::string_view latin1) {
  KeepMemoHead(latin1);
  const std::array<Folded, 256>& fold = FoldTable();
  // The piece up to its last byte that is no letter or digit is whole words; what follows may go on
  // in the next piece.
  std::size_t whole = latin1.size();
  while (whole > 0 && fold[static_cast<unsigned char>(latin1[whole - 1])].length > 0) --whole;
  if (whole == 0) {
    // No word ends in this piece: it goes on with the carried one.
    if (!carriedTooLong_) carried_.append(latin1);
  } else {
    // The carried word ends in front of the piece's first byte that is no letter or digit.
    std::size_t first = 0;
    while (fold[static_cast<unsigned char>(latin1[first])].length > 0) ++first;
    if (!carried_.empty() || carriedTooLong_) {
      if (!carriedTooLong_) {
        carried_.append(latin1.substr(0, first));
        AppendMemoWords(carried_);
      }
      latin1.remove_prefix(first);
      whole -= first;
    }
    AppendMemoWords(latin1.substr(0, whole));
    carriedTooLong_ = false;
    carried_.assign(latin1.substr(whole));
  }
  // A word longer than MemoWordLength is none the search finds: its bytes need not be kept.
  if (carried_.size() > MemoWordLength) {
    carried_.clear();
    carriedTooLong_ = true;
  }
}

void WordFileWriter::EndEntry(std::string& out) {
  if (!carriedTooLong_) AppendMemoWords(carried_);
  carried_.clear();
  carriedTooLong_ = false;
  const std::size_t from = out.size();
  out += entryHead_;
  text_.clear();
  const bool cut = MemoText(memoHead_, MemoTextLength, text_);
  AppendText(out, text_);
  out += static_cast<char>(cut ? 1 : 0);
  AppendVarint(out, titleCount_);
  out += titleItems_;
  AppendVarint(out, categoryCount_);
  out += categoryItems_;
  AppendVarint(out, memoCount_);
  out += memoItems_;
  ++types_[SearchTypeIndex(entryType_)];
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

// The reader takes bytes from bytes_; from a file, bytes_ is the rest of buffer_, refilled a piece at a
// time. The end of the file is read first; the hash is mixed as the bytes are taken.
namespace {
constexpr std::size_t ReadPiece = 256 * 1024;
}

WordFileReader::WordFileReader(std::string_view bytes) : bytes_(bytes) {}

WordFileReader::WordFileReader(ByteFile& file, std::int64_t size)
    : file_(&file), left_(size > 0 ? static_cast<std::uint64_t>(size) : 0) {}

bool WordFileReader::Have(std::size_t n) {
  if (bytes_.size() >= n) return true;
  if (!file_ || left_ == 0) return false;
  const std::size_t kept = bytes_.size();
  std::string next(bytes_);
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(left_, std::max(ReadPiece, n - kept)));
  next.resize(kept + wanted);
  std::size_t got = 0;
  if (Status read = file_->Read(next.data() + kept, wanted, got); !read.IsOk() || got != wanted) {
    failure_ = read.IsOk() ? Status::System(EIO) : read;
    broken_ = true;
    return false;
  }
  left_ -= wanted;
  buffer_ = std::move(next);
  bytes_ = buffer_;
  return bytes_.size() >= n;
}

bool WordFileReader::ReadByte(unsigned char& byte) {
  if (!Have(1)) return false;
  byte = static_cast<unsigned char>(bytes_[0]);
  hash_ = (hash_ ^ byte) * HashFactor;
  bytes_.remove_prefix(1);
  return true;
}

bool WordFileReader::ReadVarint(std::uint64_t& number) {
  number = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    unsigned char b = 0;
    if (!ReadByte(b)) return false;
    number |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

bool WordFileReader::ReadText(std::string& text) {
  std::uint64_t length = 0;
  if (!ReadVarint(length) || length > bytes_.size() + left_ || !Have(static_cast<std::size_t>(length)))
    return false;
  text.assign(bytes_.substr(0, static_cast<std::size_t>(length)));
  hash_ = Mixed(hash_, text);
  bytes_.remove_prefix(static_cast<std::size_t>(length));
  return true;
}

bool WordFileReader::Start(Issue& issue, WordFileEnd& end) {
  words_.clear();
  hash_ = HashStart;
  std::string magic;
  if (file_) {
    // The end first, then back to the start.
    const std::uint64_t size = left_;
    char tail[WordFileEndBytes];
    std::size_t got = 0;
    broken_ = size < WordFileMagic.size() + WordFileEndBytes;
    if (!broken_) {
      Status read = file_->Seek(static_cast<std::int64_t>(size - WordFileEndBytes));
      if (read.IsOk()) read = file_->Read(tail, sizeof tail, got);
      if (read.IsOk()) read = file_->Seek(0);
      if (!read.IsOk()) failure_ = read;
      broken_ = !read.IsOk() || got != sizeof tail || !ReadWordFileEnd(std::string_view(tail, got), end_);
    }
    left_ = broken_ ? 0 : size - WordFileEndBytes;
  } else {
    broken_ = bytes_.size() < WordFileMagic.size() + WordFileEndBytes ||
              !ReadWordFileEnd(bytes_.substr(bytes_.size() - WordFileEndBytes), end_);
    if (!broken_) bytes_.remove_suffix(WordFileEndBytes);
  }
  if (broken_) return false;
  broken_ = !Have(WordFileMagic.size()) || !bytes_.starts_with(WordFileMagic);
  if (broken_) return false;
  for (const char c : WordFileMagic) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * HashFactor;
  bytes_.remove_prefix(WordFileMagic.size());
  broken_ = !ReadText(issue.year) || !ReadText(issue.month) || !ReadText(issue.shown);
  end = end_;
  return !broken_;
}

bool WordFileReader::ReadWords(std::vector<std::uint32_t>& numbers) {
  std::uint64_t count = 0;
  if (!ReadVarint(count) || count > bytes_.size() + left_) return false;
  numbers.resize(static_cast<std::size_t>(count));
  for (std::uint32_t& word : numbers) {
    std::uint64_t number = 0;
    if (!ReadVarint(number) || number > words_.size()) return false;
    if (number == words_.size()) {
      SearchWord added;
      if (!ReadText(added.key) || added.key.empty() || !ReadText(added.shown)) return false;
      words_.push_back(std::move(added));
    }
    word = static_cast<std::uint32_t>(number);
  }
  return true;
}

bool WordFileReader::Next(SearchEntry& entry) {
  if (broken_) return false;
  if (!Have(1)) {
    // The end of the entries: the hash covers them and the counts.
    std::string counts(WordFileEndBytes - 8, '\0');
    for (std::size_t type = 0; type < SearchTypes; ++type) {
      for (int i = 0; i < 4; ++i)
        counts[4 * type + static_cast<std::size_t>(i)] =
            static_cast<char>((end_.types[type] >> (8 * i)) & 0xFF);
    }
    for (const char c : counts) hash_ = (hash_ ^ static_cast<unsigned char>(c)) * HashFactor;
    broken_ = broken_ || hash_ != end_.hash;
    return false;
  }
  unsigned char type = 0, cut = 0;
  const bool read = ReadText(entry.place) && ReadText(entry.number) && ReadByte(type) &&
                    ReadText(entry.title) && ReadText(entry.mainCategory) && ReadText(entry.categoryCode) &&
                    ReadText(entry.categoryText) && ReadText(entry.memo) && ReadByte(cut) && cut <= 1 &&
                    ReadWords(entry.words[TitleWords]) && ReadWords(entry.words[CategoryWords]) &&
                    ReadWords(entry.words[MemoWords]);
  if (!read) {
    broken_ = true;
    return false;
  }
  entry.type = SearchTypeLetters[SearchTypeIndex(static_cast<char>(type))];
  entry.memoCut = cut == 1;
  return true;
}

}  // namespace kleinweb

#include "site/search/search_beginnings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/byte_file.h"
#include "text/string_helpers.h"

namespace kleinweb {

namespace {

constexpr std::string_view Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The endings the search takes off a key for its stem, longest first.
constexpr std::array<std::string_view, 6> Endings = {"nen", "en", "er", "e", "n", "s"};
// The scores a word gives an ad: 3 * field + kind, field and kind each 0 to 2.
constexpr int Scores = 9;
// The longest word worked out ahead, in bytes.
constexpr std::size_t LongestWord = 24;
// The parts' texts and the keys' sets as bits kept while the scores are worked out, in bytes; beyond
// them they are read again.
constexpr std::size_t KeptPartBytes = 8 * 1024 * 1024;
constexpr std::size_t KeptDecodedBytes = 16 * 1024 * 1024;

// The value of each character of Digits, -1 for the others.
constexpr std::array<std::int8_t, 256> DigitValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t at = 0; at < Digits.size(); ++at) values[static_cast<unsigned char>(Digits[at])] = static_cast<std::int8_t>(at);
  return values;
}();

int DigitValue(char c) { return DigitValues[static_cast<unsigned char>(c)]; }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of `text` as the search script counts it: UTF-16 code units.
std::size_t ScriptLength(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (!IsContinuation(c)) length += b >= 0xF0 ? 2 : 1;
  }
  return length;
}

std::size_t Characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

// The bytes of the first `n` characters of `text`.
std::string_view FirstCharacters(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if (!IsContinuation(text[at]) && seen++ == n) break;
  }
  return text.substr(0, at);
}

std::string_view Stem(std::string_view key) {
  const std::size_t length = ScriptLength(key);
  for (const std::string_view ending : Endings) {
    if (length >= ending.size() + 4 && key.ends_with(ending)) return key.substr(0, key.size() - ending.size());
  }
  return key;
}

// Reads the JSON strings of `text` one after another, whatever stands between them.
class StringScanner {
 public:
  explicit StringScanner(std::string_view text) : text_(text) {}

  // The next string into `out`; false at the end, `broken_` set when a string does not end well.
  bool Next(std::string& out) {
    out.clear();
    at_ = text_.find('"', at_);
    if (at_ == std::string_view::npos) return false;
    ++at_;
    while (at_ < text_.size()) {
      // The closing quote, or an escape before it (set texts, the long strings, hold none).
      std::size_t stop = text_.find('"', at_);
      if (stop == std::string_view::npos) break;
      const std::size_t escape = text_.substr(at_, stop - at_).find('\\');
      if (escape != std::string_view::npos) stop = at_ + escape;
      out.append(text_.substr(at_, stop - at_));
      at_ = stop + 1;
      if (text_[stop] == '"') return true;
      if (at_ >= text_.size()) break;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        if (at_ + 4 > text_.size()) break;
        unsigned code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
          const char h = text_[at_ + i];
          code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        at_ += 4;
        out += static_cast<char>(code);
      } else {
        out += escaped;
      }
    }
    broken_ = true;
    at_ = std::string_view::npos;
    return false;
  }

  // Moves behind the text `marker`; false when it is not there.
  bool Skip(std::string_view marker) {
    const std::size_t found = text_.find(marker, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + marker.size();
    return true;
  }

  std::size_t At() const { return at_; }
  bool Broken() const { return broken_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool broken_ = false;
};

// The strings of the array behind `"name":[` in `text`.
bool ReadStringArray(std::string_view text, std::string_view name, std::vector<std::string>& out) {
  const std::string marker = Joined({"\"", name, "\":["});
  const std::size_t start = text.find(marker);
  if (start == std::string_view::npos) return false;
  const std::size_t end = text.find(']', start + marker.size());
  if (end == std::string_view::npos) return false;
  StringScanner scanner(text.substr(start + marker.size(), end - start - marker.size()));
  std::string item;
  while (scanner.Next(item)) out.push_back(item);
  return !scanner.Broken();
}

// A set of ads as bits, ad a at bit a % 64 of word a / 64.
using Bits = std::vector<std::uint64_t>;

// Sets the bits of `bits` (room for every ad of the segment) for the ads of a set's text ("b" bitmap or
// "r" runs); ads beyond the room are left out. False when it is not such a text.
bool AddSetBits(std::string_view set, Bits& bits) {
  if (set.empty()) return true;
  const std::size_t limit = bits.size() * 64;
  if (set[0] == 'b') {
    for (std::size_t at = 1; at < set.size(); ++at) {
      const int value = DigitValue(set[at]);
      if (value < 0) return false;
      const std::size_t first = (at - 1) * 6;
      if (value == 0 || first >= limit) continue;
      const auto v = static_cast<std::uint64_t>(value);
      bits[first / 64] |= v << (first % 64);
      if (first % 64 > 58 && first / 64 + 1 < bits.size()) bits[first / 64 + 1] |= v >> (64 - first % 64);
    }
    return true;
  }
  if (set[0] != 'r') return false;
  std::size_t at = 1, next = 0;
  auto number = [&](std::size_t& out) {
    out = 0;
    for (std::size_t shift = 0; at < set.size() && shift < 40; shift += 5) {
      const int value = DigitValue(set[at++]);
      if (value < 0) return false;
      out += static_cast<std::size_t>(value & 31) << shift;
      if ((value & 32) == 0) return true;
    }
    return false;
  };
  while (at < set.size()) {
    std::size_t gap = 0, run = 0;
    if (!number(gap) || !number(run)) return false;
    const std::size_t first = next + gap;
    const std::size_t end = std::min(limit, first + run + 1);
    for (std::size_t ad = first; ad < end;) {
      const std::size_t word = ad / 64, bit = ad % 64;
      const std::size_t take = std::min<std::size_t>(64 - bit, end - ad);
      const std::uint64_t mask = take == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << take) - 1) << bit;
      bits[word] |= mask;
      ad += take;
    }
    next = first + run + 1;
  }
  return true;
}

// Calls visit(ad) for the set bits of `bits`, ascending.
template <typename Visit>
void ForEachAd(const Bits& bits, Visit visit) {
  for (std::size_t word = 0; word < bits.size(); ++word) {
    for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1) {
      visit(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(rest))));
    }
  }
}

void AppendNumber(std::string& out, std::size_t number) {
  while (number >= 32) {
    out += Digits[(number & 31) + 32];
    number >>= 5;
  }
  out += Digits[number];
}

std::size_t NumberLength(std::size_t number) {
  std::size_t length = 1;
  for (; number >= 32; number >>= 5) ++length;
  return length;
}

// The ways a set of ads is written: "b" bitmap, "r" runs, "g" gaps.
enum class SetForm { Bitmap, Runs, Gaps };

// The lengths of the texts of one set, taken ad by ad in ascending order.
struct SetLengths {
  std::size_t count = 0;
  std::size_t runs = 1, gaps = 1;
  std::uint32_t last = 0, runStart = 0;
  std::size_t runEnd = 0;  // behind the run before the current one

  void Add(std::uint32_t ad) {
    gaps += NumberLength(count == 0 ? ad : ad - last - 1);
    if (count > 0 && ad == last + 1) {
      last = ad;
      ++count;
      return;
    }
    if (count > 0) CloseRun();
    runStart = last = ad;
    ++count;
  }
  void CloseRun() {
    runs += NumberLength(runStart - runEnd) + NumberLength(last - runStart);
    runEnd = static_cast<std::size_t>(last) + 1;
  }
  // The length of the shortest text and its form; closes the last run.
  std::size_t Shortest(SetForm& form) {
    if (count == 0) return 0;
    CloseRun();
    const std::size_t bitmap = 1 + last / 6 + 1;
    form = runs <= gaps && runs <= bitmap ? SetForm::Runs : gaps <= bitmap ? SetForm::Gaps : SetForm::Bitmap;
    return std::min({runs, gaps, bitmap});
  }
};

// The length of the shortest text of the ads of `bits`, and its form.
std::size_t ShortestText(const Bits& bits, SetForm& form) {
  std::size_t count = 0, runs = 0, end = bits.size();
  std::uint64_t carry = 0;  // the highest bit of the word before
  for (std::size_t w = 0; w < bits.size(); ++w) {
    count += static_cast<std::size_t>(std::popcount(bits[w]));
    runs += static_cast<std::size_t>(std::popcount(bits[w] & ~((bits[w] << 1) | carry)));
    carry = bits[w] >> 63;
  }
  if (count == 0) return 0;
  while (bits[end - 1] == 0) --end;
  const std::size_t last = (end - 1) * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits[end - 1]));
  const std::size_t bitmap = 1 + last / 6 + 1;
  // Runs take at least two characters each, gaps one an ad: a set that dense is a bitmap.
  if (1 + 2 * runs >= bitmap && 1 + count >= bitmap) {
    form = SetForm::Bitmap;
    return bitmap;
  }
  SetLengths lengths;
  ForEachAd(bits, [&lengths](std::uint32_t ad) { lengths.Add(ad); });
  return lengths.Shortest(form);
}

// Appends the text of the ads of `bits` in the form `form`.
void AppendSetText(std::string& out, const Bits& bits, SetForm form) {
  if (form == SetForm::Bitmap) {
    std::size_t end = bits.size();
    while (end > 0 && bits[end - 1] == 0) --end;
    if (end == 0) return;
    const std::size_t last = (end - 1) * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits[end - 1]));
    out += 'b';
    for (std::size_t first = 0; first <= last; first += 6) {
      std::uint64_t value = bits[first / 64] >> (first % 64);
      if (first % 64 > 58 && first / 64 + 1 < bits.size()) value |= bits[first / 64 + 1] << (64 - first % 64);
      out += Digits[value & 63];
    }
    return;
  }
  std::vector<std::uint32_t> ads;
  ForEachAd(bits, [&ads](std::uint32_t ad) { ads.push_back(ad); });
  if (ads.empty()) return;
  if (form == SetForm::Gaps) {
    out += 'g';
    std::size_t behind = 0;  // behind the ad before
    for (const std::uint32_t ad : ads) {
      AppendNumber(out, ad - behind);
      behind = static_cast<std::size_t>(ad) + 1;
    }
    return;
  }
  out += 'r';
  std::size_t end = 0;  // behind the run before
  for (std::size_t at = 0; at < ads.size();) {
    std::size_t last = at;
    while (last + 1 < ads.size() && ads[last + 1] == ads[last] + 1) ++last;
    AppendNumber(out, ads[at] - end);
    AppendNumber(out, last - at);
    end = static_cast<std::size_t>(ads[last]) + 1;
    at = last + 1;
  }
}

struct Match {
  std::uint32_t key;
  int kind;  // 2 whole, 1 beginning, 0 inside
};

class Beginnings {
 public:
  Beginnings(FileSystem& fs, const std::string& path, HeadSegment& segment, const BeginningLimits& limits)
      : fs_(fs), path_(path), segment_(segment), limits_(limits) {}

  Status Run();

 private:
  Status ReadSegment();
  // The matches of `word` as the search finds them, and the bytes of the files it loads for them.
  std::size_t MatchesOf(std::string_view word, std::vector<Match>& matches) const;
  std::vector<std::size_t> PartsFrom(std::string_view prefix) const;
  std::size_t PartOf(std::string_view key) const;
  Status PartText(std::size_t part, const std::string*& text);
  // The key's title, category and memo sets as bits.
  Status FieldsOf(std::uint32_t key, const std::array<Bits, 3>*& fields);
  Status ScoresFileOf(const std::vector<Match>& matches, std::string& file);
  Status Write(const std::string& name, const std::string& bytes);
  std::string Broken(const std::string& name) const {
    return Joined({"Die Datei ", path_, "/", name, " des Suchindex hat nicht den erwarteten Aufbau"});
  }

  FileSystem& fs_;
  const std::string& path_;
  HeadSegment& segment_;
  const BeginningLimits& limits_;
  std::uint32_t ads_ = 0;
  std::vector<std::string> partKeys_;
  std::vector<std::size_t> partBytes_;
  std::map<std::string, std::size_t, std::less<>> innerBytes_;  // by piece
  std::vector<std::string> keys_;                               // sorted
  std::vector<std::uint32_t> keyParts_;
  std::vector<std::size_t> keyEntries_;  // where in its part the key's entry goes on behind the key
  // Per four characters, the keys holding them at a place other than their start, ascending.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> holding_;
  std::map<std::size_t, std::string> parts_;  // the texts read, by part
  std::size_t partsKept_ = 0;
  std::unordered_map<std::uint32_t, std::array<Bits, 3>> decoded_;  // by key
  std::size_t decodedBytes_ = 0;
};

Status Beginnings::ReadSegment() {
  for (const HeadIssue& issue : segment_.issues) ads_ += static_cast<std::uint32_t>(issue.Ads());
  std::string meta;
  if (Status read = ReadWholeFile(fs_, Joined({path_, "/meta.json"}), meta); !read.IsOk()) return read;
  std::vector<std::string> pieces;
  if (!ReadStringArray(meta, "parts", partKeys_) || !ReadStringArray(meta, "inner", pieces)) {
    return Status::Refused(Broken("meta.json"));
  }
  for (const std::string& piece : pieces) {
    const FileInfo info = fs_.Stat(Joined({path_, "/i", LowerHex(piece), ".json"}));
    innerBytes_[piece] = static_cast<std::size_t>(info.size);
  }
  std::string text, key;
  for (std::size_t part = 0; part < partKeys_.size(); ++part) {
    const std::string name = Joined({"w", std::to_string(part), ".json"});
    if (Status read = ReadWholeFile(fs_, Joined({path_, "/", name}), text); !read.IsOk()) return read;
    partBytes_.push_back(text.size());
    StringScanner scanner(text);
    std::string skipped;
    while (scanner.Next(key)) {
      const std::size_t entry = scanner.At();
      for (int field = 0; field < 4; ++field) {
        if (!scanner.Next(skipped)) return Status::Refused(Broken(name));
      }
      if (!keys_.empty() && key <= keys_.back()) return Status::Refused(Broken(name));
      keys_.push_back(key);
      keyParts_.push_back(static_cast<std::uint32_t>(part));
      keyEntries_.push_back(entry);
    }
    if (scanner.Broken()) return Status::Refused(Broken(name));
  }
  for (std::uint32_t k = 0; k < keys_.size(); ++k) {
    const std::string_view key = keys_[k];
    for (std::size_t at = 1; at < key.size(); ++at) {
      if (IsContinuation(key[at])) continue;
      const std::string_view four = FirstCharacters(key.substr(at), 4);
      if (Characters(four) < 4) break;
      std::vector<std::uint32_t>& list = holding_[four];
      if (list.empty() || list.back() != k) list.push_back(k);
    }
  }
  return Status();
}

std::size_t Beginnings::PartOf(std::string_view key) const {
  const auto found = std::upper_bound(partKeys_.begin(), partKeys_.end(), key,
                                      [](std::string_view k, const std::string& part) { return k < part; });
  return found == partKeys_.begin() ? 0 : static_cast<std::size_t>(found - partKeys_.begin()) - 1;
}

std::vector<std::size_t> Beginnings::PartsFrom(std::string_view prefix) const {
  std::vector<std::size_t> parts;
  const std::size_t first = PartOf(prefix);
  for (std::size_t n = first; n < partKeys_.size(); ++n) {
    if (n > first && !std::string_view(partKeys_[n]).starts_with(prefix)) break;
    parts.push_back(n);
  }
  return parts;
}

std::size_t Beginnings::MatchesOf(std::string_view word, std::vector<Match>& matches) const {
  matches.clear();
  std::set<std::size_t> parts;
  const std::string_view prefix = Stem(word);
  for (const std::size_t part : PartsFrom(prefix)) parts.insert(part);
  const auto first = std::lower_bound(keys_.begin(), keys_.end(), prefix);
  for (auto at = first; at != keys_.end() && std::string_view(*at).starts_with(prefix); ++at) {
    const auto key = static_cast<std::uint32_t>(at - keys_.begin());
    if (*at == word || Stem(*at) == prefix) {
      matches.push_back({key, 2});
    } else if (std::string_view(*at).starts_with(word)) {
      matches.push_back({key, 1});
    }
  }
  std::size_t bytes = 0;
  const std::string_view piece = FirstCharacters(word, 2);
  const auto inner = innerBytes_.find(piece);
  if (ScriptLength(word) >= 4 && inner != innerBytes_.end()) {
    bytes += inner->second;
    const auto holding = holding_.find(FirstCharacters(word, 4));
    if (holding != holding_.end()) {
      for (const std::uint32_t key : holding->second) {
        if (keys_[key].find(word, 1) == std::string::npos) continue;
        matches.push_back({key, 0});
        parts.insert(keyParts_[key]);
      }
    }
  }
  for (const std::size_t part : parts) bytes += partBytes_[part];
  return bytes;
}

Status Beginnings::PartText(std::size_t part, const std::string*& text) {
  const auto found = parts_.find(part);
  if (found != parts_.end()) {
    text = &found->second;
    return Status();
  }
  if (partsKept_ > KeptPartBytes) {
    parts_.clear();
    partsKept_ = 0;
  }
  std::string& read = parts_[part];
  if (Status status = ReadWholeFile(fs_, Joined({path_, "/w", std::to_string(part), ".json"}), read); !status.IsOk())
    return status;
  partsKept_ += read.size();
  text = &read;
  return Status();
}

Status Beginnings::FieldsOf(std::uint32_t key, const std::array<Bits, 3>*& fields) {
  const auto found = decoded_.find(key);
  if (found != decoded_.end()) {
    fields = &found->second;
    return Status();
  }
  const std::string* text = nullptr;
  if (Status read = PartText(keyParts_[key], text); !read.IsOk()) return read;
  const std::size_t words = (static_cast<std::size_t>(ads_) + 63) / 64;
  if (decodedBytes_ + 3 * words * sizeof(std::uint64_t) > KeptDecodedBytes) {
    decoded_.clear();
    decodedBytes_ = 0;
  }
  std::array<Bits, 3>& decoded = decoded_[key];
  decodedBytes_ += 3 * words * sizeof(std::uint64_t);
  // Behind the key: its shown form, then the title, category and memo sets.
  StringScanner scanner(std::string_view(*text).substr(keyEntries_[key]));
  std::string set;
  bool whole = scanner.Next(set);
  for (std::size_t field = 0; field < 3 && whole; ++field) {
    decoded[field].assign(words, 0);
    whole = scanner.Next(set) && AddSetBits(set, decoded[field]);
  }
  if (!whole) {
    decoded_.erase(key);
    return Status::Refused(Broken(Joined({"w", std::to_string(keyParts_[key]), ".json"})));
  }
  fields = &decoded;
  return Status();
}

Status Beginnings::ScoresFileOf(const std::vector<Match>& matches, std::string& file) {
  const std::size_t words = (static_cast<std::size_t>(ads_) + 63) / 64;
  // Per score the ads that reach it, then per score those whose best it is.
  std::array<Bits, Scores> reach;
  for (Bits& bits : reach) bits.assign(words, 0);
  for (const Match& match : matches) {
    const std::array<Bits, 3>* fields = nullptr;
    if (Status decoded = FieldsOf(match.key, fields); !decoded.IsOk()) return decoded;
    for (std::size_t field = 0; field < 3; ++field) {
      // The fields are title, category, memo: worth 2, 1, 0.
      Bits& into = reach[3 * (2 - field) + static_cast<std::size_t>(match.kind)];
      const Bits& from = (*fields)[field];
      for (std::size_t w = 0; w < words; ++w) into[w] |= from[w];
    }
  }
  std::array<Bits, Scores + 1> levels;  // by score + 1, level 0 the ads without a score
  Bits taken(words, 0);
  for (std::size_t score = Scores; score-- > 0;) {
    Bits& level = levels[score + 1];
    level.resize(words);
    for (std::size_t w = 0; w < words; ++w) {
      level[w] = reach[score][w] & ~taken[w];
      taken[w] |= reach[score][w];
    }
  }
  levels[0].resize(words);
  for (std::size_t w = 0; w < words; ++w) levels[0][w] = ~taken[w];
  if (ads_ % 64 != 0 && words > 0) levels[0][words - 1] &= (std::uint64_t{1} << (ads_ % 64)) - 1;

  // Each score's ads as the shortest of its texts, but for the score whose text is the longest: the
  // ads in no other set have it.
  std::array<SetForm, Scores + 1> forms{};
  std::array<std::size_t, Scores + 1> shortest{};
  std::size_t rest = 0;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    shortest[level] = ShortestText(levels[level], forms[level]);
    if (shortest[level] > shortest[rest]) rest = level;
  }
  std::array<std::string, Scores + 1> texts;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    if (level != rest) AppendSetText(texts[level], levels[level], forms[level]);
  }
  file = Joined({"{\"keys\":", std::to_string(matches.size()), ",\"rest\":", std::to_string(static_cast<int>(rest) - 1),
                 ",\"none\":\"", texts[0], "\",\"scores\":["});
  for (std::size_t level = 1; level < texts.size(); ++level) {
    if (level > 1) file += ',';
    file += '"';
    file += texts[level];
    file += '"';
  }
  file += "]}\n";
  return Status();
}

Status Beginnings::Write(const std::string& name, const std::string& bytes) {
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  const std::string path = Joined({path_, "/", name});
  if (Status created = file.Create(fs_, path, true); !created.IsOk()) return created;
  if (Status written = file.Write(bytes.data(), bytes.size()); !written.IsOk())
    return std::move(written).At(path, "Schreiben");
  if (Status closed = file.Close(); !closed.IsOk()) return std::move(closed).At(path, "Schlie\u00dfen");
  segment_.bytes += bytes.size();
  return Status();
}

Status Beginnings::Run() {
  if (Status read = ReadSegment(); !read.IsOk()) return read;
  // The words tried: the first three characters of each key and every four characters of a key; the
  // words behind each one that loads many bytes, one character or one ending longer, in turn.
  std::set<std::string, std::less<>> tried, pending;
  for (const std::string& key : keys_) {
    const std::size_t characters = Characters(key);
    if (characters >= 3) pending.emplace(FirstCharacters(key, 3));
    for (std::size_t at = 0; at < key.size(); ++at) {
      if (IsContinuation(key[at])) continue;
      const std::string_view four = FirstCharacters(std::string_view(key).substr(at), 4);
      if (Characters(four) < 4) break;
      pending.emplace(four);
    }
  }
  std::vector<Match> matches;
  std::vector<std::pair<std::size_t, std::string>> costly;  // bytes of the way through the parts, word
  while (!pending.empty()) {
    const std::string word = std::move(pending.extract(pending.begin()).value());
    if (!tried.insert(word).second) continue;
    const std::size_t bytes = MatchesOf(word, matches);
    if (bytes < limits_.floorBytes || matches.empty()) continue;
    costly.emplace_back(bytes, word);
    if (word.size() >= LongestWord || Characters(word) < 4) continue;
    for (const Match& match : matches) {
      const std::string_view key = keys_[match.key];
      for (std::size_t at = key.find(word); at != std::string_view::npos; at = key.find(word, at + 1)) {
        const std::string_view longer = FirstCharacters(key.substr(at), Characters(word) + 1);
        if (longer.size() > word.size() && !tried.count(longer)) pending.emplace(longer);
      }
    }
    for (const std::string_view ending : Endings) {
      std::string longer = word + std::string(ending);
      if (Stem(longer) == word && !tried.count(longer)) pending.insert(std::move(longer));
    }
  }
  // The costliest words first, as many as the bounds allow.
  std::sort(costly.begin(), costly.end(), std::greater<>());
  const double budget = static_cast<double>(segment_.bytes) * limits_.mostShare;
  double spent = 0;
  std::string file;
  for (const auto& [bytes, word] : costly) {
    if (segment_.beginnings.size() >= limits_.mostWords) break;
    MatchesOf(word, matches);
    if (Status scored = ScoresFileOf(matches, file); !scored.IsOk()) return scored;
    if (file.size() * 4 > bytes * 3 || spent + static_cast<double>(file.size()) > budget) continue;
    if (Status written = Write(Joined({"b", LowerHex(word), ".json"}), file); !written.IsOk()) return written;
    spent += static_cast<double>(file.size());
    segment_.beginnings.push_back(word);
  }
  std::sort(segment_.beginnings.begin(), segment_.beginnings.end());
  return Status();
}

}  // namespace

Status WriteBeginnings(FileSystem& fs, const std::string& path, HeadSegment& segment,
                       const BeginningLimits& limits) {
  segment.beginnings.clear();
  return Beginnings(fs, path, segment, limits).Run();
}

}  // namespace kleinweb

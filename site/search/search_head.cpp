/*
 * Turns the head of the search index into JSON text and back. Reading takes two steps: JsonReader
 * parses the whole text into a tree of Json values, then ReadSegment and ReadIssue take the fields
 * they need from it and check their kinds and ranges. A failure at either step gives up the whole
 * head, never a part of it. Writing puts the fields in a fixed order, so equal heads give equal
 * text; BuildSearchIndex relies on this when it compares the new text with the old to decide
 * whether to replace the file.
 */
#include "site/search/search_head.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>

namespace kleinweb {

namespace {

// A JSON value of the kinds the head uses: object, array, string, whole number.
struct Json {
  enum class Kind { Object, Array, String, Number } kind = Kind::Number;
  std::map<std::string, Json, std::less<>> fields;
  std::vector<Json> items;
  std::string text;
  std::uint64_t number = 0;

  // A field of another kind counts as missing, so callers test one pointer for both. The pointer
  // leads into this value and must not outlive it.
  const Json* Field(std::string_view name, Kind wanted) const {
    const auto found = fields.find(name);
    return found != fields.end() && found->second.kind == wanted ? &found->second : nullptr;
  }
};

// Signs, fractions, true, false and null are refused. The reader only moves forward over text it
// does not own, so one reader serves one text.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool ReadWhole(Json& value) {
    if (!Read(value, 0)) return false;
    // The newline that ends the written head is skipped here; other text after the value makes the
    // read fail.
    Blanks();
    return at_ == text_.size();
  }

 private:
  // Bounds the recursion of Read on deeply nested input. The head itself reaches depth 6: head,
  // segments, segment, issues, issue, types, count.
  static constexpr int MaxDepth = 16;

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // Appends to `out`, so callers pass an empty string. Bytes outside escapes are taken as they
  // are, which keeps UTF-8 intact.
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        unsigned code = 0;
        if (at_ + 4 > text_.size()) return false;
        const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        // from_chars may stop early, as at the g of "00g1", so all four digits must be used up.
        // Codes from 0x80 on would need more than one byte; AppendJsonString never writes them as
        // escapes.
        if (error != std::errc() || end != text_.data() + at_ + 4 || code >= 0x80) return false;
        at_ += 4;
        out += static_cast<char>(code);
      } else if (escaped == '"' || escaped == '\\' || escaped == '/') {
        out += escaped;
      } else {
        return false;
      }
    }
    return false;
  }

  bool Read(Json& value, int depth) {
    if (depth > MaxDepth) return false;
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = Json::Kind::Object;
      if (Take('}')) return true;
      do {
        std::string name;
        Json field;
        if (!ReadString(name) || !Take(':') || !Read(field, depth + 1)) return false;
        // When a name comes twice, the later value replaces the earlier one.
        value.fields[name] = std::move(field);
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.kind = Json::Kind::Array;
      if (Take(']')) return true;
      do {
        value.items.emplace_back();
        if (!Read(value.items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = Json::Kind::String;
      return ReadString(value.text);
    }
    value.kind = Json::Kind::Number;
    // Fails without a leading digit or above 64 bits. It stops at the first other character: of
    // "1.5" it takes 1, and the ".5" left over then fails in the caller.
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value.number);
    if (error != std::errc()) return false;
    at_ = static_cast<std::size_t>(end - text_.data());
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// "order" is not read, as WriteSearchHead works it out anew. On false `issue` may be partly
// filled.
bool ReadIssue(const Json& json, HeadIssue& issue) {
  if (json.kind != Json::Kind::Object) return false;
  for (auto [name, target] :
       {std::pair{"dir", &issue.dir}, std::pair{"shown", &issue.shown}, std::pair{"year", &issue.year},
        std::pair{"month", &issue.month}, std::pair{"words", &issue.words}}) {
    const Json* field = json.Field(name, Json::Kind::String);
    if (!field) return false;
    *target = field->text;
  }
  const Json* types = json.Field("types", Json::Kind::Object);
  if (!types || issue.dir.empty()) return false;
  for (std::size_t type = 0; type < SearchTypes; ++type) {
    const Json* count = types->Field(std::string_view(&SearchTypeLetters[type], 1), Json::Kind::Number);
    // Checked before the cast, which would turn 4294967296 into 0.
    if (!count || count->number > UINT32_MAX) return false;
    issue.types[type] = static_cast<std::uint32_t>(count->number);
  }
  return true;
}

bool ReadSegment(const Json& json, HeadSegment& segment) {
  if (json.kind != Json::Kind::Object) return false;
  const Json* dir = json.Field("dir", Json::Kind::String);
  const Json* bytes = json.Field("bytes", Json::Kind::Number);
  const Json* issues = json.Field("issues", Json::Kind::Array);
  const Json* gone = json.Field("gone", Json::Kind::Array);
  const Json* beginnings = json.Field("beginnings", Json::Kind::Array);
  if (!dir || !bytes || !issues || !gone || !beginnings || dir->text.empty()) return false;
  segment.dir = dir->text;
  segment.bytes = bytes->number;
  for (const Json& item : issues->items) {
    segment.issues.emplace_back();
    if (!ReadIssue(item, segment.issues.back())) return false;
  }
  // The issues must be read by now: their number sizes the flags and bounds the indices below.
  // With three issues, "gone":[0,2] gives true, false, true; a repeated index changes nothing.
  segment.gone.assign(segment.issues.size(), false);
  for (const Json& item : gone->items) {
    if (item.kind != Json::Kind::Number || item.number >= segment.issues.size()) return false;
    segment.gone[static_cast<std::size_t>(item.number)] = true;
  }
  for (const Json& item : beginnings->items) {
    if (item.kind != Json::Kind::String) return false;
    segment.beginnings.push_back(item.text);
  }
  return true;
}

}  // namespace

std::uint64_t HeadIssue::Ads() const {
  std::uint64_t ads = 0;
  for (const std::uint32_t count : types) ads += count;
  return ads;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // The characters that need no escape are appended a run at a time.
  std::size_t plain = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and wrongly pass for a
    // control character.
    const unsigned char b = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && b >= 0x20 && b != 0x7F) continue;
    // Appends the run before the escaped character. For a"b this adds a, then the escaped quote;
    // the append after the loop adds b.
    out.append(text, plain, at - plain);
    plain = at + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

// Each segment's `gone` must have one entry per issue.
std::string WriteSearchHead(const SearchHead& head) {
  std::vector<std::string> live;
  for (const HeadSegment& segment : head.segments) {
    for (std::size_t at = 0; at < segment.issues.size(); ++at) {
      if (!segment.gone[at]) live.push_back(segment.issues[at].dir);
    }
  }
  std::sort(live.begin(), live.end(), std::greater<>());
  auto order = [&live](const std::string& dir) {
    // The search needs the same falling order as the sort. With c, b, a live, b gets place 1.
    const auto found = std::lower_bound(live.begin(), live.end(), dir, std::greater<>());
    return found != live.end() && *found == dir ? static_cast<std::size_t>(found - live.begin())
                                                : live.size();
  };

  std::string out = "{\"format\":" + std::to_string(SearchHeadFormat) + ",\"segments\":[";
  for (std::size_t s = 0; s < head.segments.size(); ++s) {
    const HeadSegment& segment = head.segments[s];
    if (s > 0) out += ',';
    out += "\n{\"dir\":";
    AppendJsonString(out, segment.dir);
    out += ",\"bytes\":" + std::to_string(segment.bytes) + ",\"issues\":[";
    for (std::size_t i = 0; i < segment.issues.size(); ++i) {
      const HeadIssue& issue = segment.issues[i];
      if (i > 0) out += ',';
      out += "\n {\"dir\":";
      AppendJsonString(out, issue.dir);
      for (auto [name, value] : {std::pair{"shown", &issue.shown}, std::pair{"year", &issue.year},
                                 std::pair{"month", &issue.month}, std::pair{"words", &issue.words}}) {
        out += ",\"";
        out += name;
        out += "\":";
        AppendJsonString(out, *value);
      }
      // A gone issue gets the number of live issues, one past the last place. It is not looked up,
      // because its directory may be live in another segment and would yield that place.
      out +=
          ",\"order\":" + std::to_string(segment.gone[i] ? live.size() : order(issue.dir)) + ",\"types\":{";
      for (std::size_t type = 0; type < SearchTypes; ++type) {
        if (type > 0) out += ',';
        out += '"';
        out += SearchTypeLetters[type];
        out += "\":" + std::to_string(issue.types[type]);
      }
      out += "}}";
    }
    out += "],\"gone\":[";
    // The index cannot tell where a comma belongs, since issues not gone are skipped: flags false,
    // true, true give [1,2].
    bool first = true;
    for (std::size_t i = 0; i < segment.issues.size(); ++i) {
      if (!segment.gone[i]) continue;
      if (!first) out += ',';
      first = false;
      out += std::to_string(i);
    }
    out += "],\n \"beginnings\":[";
    for (std::size_t b = 0; b < segment.beginnings.size(); ++b) {
      if (b > 0) out += ',';
      AppendJsonString(out, segment.beginnings[b]);
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

std::optional<SearchHead> ReadSearchHead(std::string_view text) {
  Json json;
  if (!JsonReader(text).ReadWhole(json) || json.kind != Json::Kind::Object) return std::nullopt;
  const Json* format = json.Field("format", Json::Kind::Number);
  const Json* segments = json.Field("segments", Json::Kind::Array);
  // Another format is refused before its segments are looked at; BuildSearchIndex then starts from
  // an empty head.
  if (!format || format->number != SearchHeadFormat || !segments) return std::nullopt;
  SearchHead head;
  for (const Json& item : segments->items) {
    head.segments.emplace_back();
    if (!ReadSegment(item, head.segments.back())) return std::nullopt;
  }
  return head;
}

}  // namespace kleinweb

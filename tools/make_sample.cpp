// Builds the bundled sample archive from its text source (sample/ads.txt, UTF-8):
//
//   kleinweb_make_sample SOURCE OUTPUT_DIR
//
// writes OUTPUT_DIR/stamm/RUBRIK.DBF and, per issue, OUTPUT_DIR/NAME.DBF and OUTPUT_DIR/NAME.DBT, in code
// page 437 as the old database application stored them. The output depends on the source alone (no clock,
// no randomness), so the committed archive can be rebuilt byte for byte.
//
// The issue tables store their records in a scrambled order, not in key order, as a table that grew ad by ad
// does; the converter's index brings them back into key order. Characters the converter would not carry into
// the pages (anything outside ASCII but the seven German letters in fields, and the few further characters
// of its memo map in memo texts) are refused, as are values wider than their fields.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/archive_layout.h"
#include "tools/dbase_writer.h"

namespace {

using kleinweb::tools::DbfFieldSpec;
using kleinweb::tools::DbfWriter;
using kleinweb::tools::DbtWriter;

using kleinweb::tools::kAdNumberWidth;
using kleinweb::tools::kCategoryCodeWidth;
using kleinweb::tools::kCategoryFields;
using kleinweb::tools::kIssueFields;
using kleinweb::tools::kKeyPrefixWidth;

// Positions within kIssueFields of the four columns that WriteArchive fills itself. They have to
// follow the order of that table in archive_layout.h: an index that is off by one would put the
// key or the memo reference into a neighbouring column.
constexpr std::size_t kKeyField = 0;
constexpr std::size_t kTypeField = 1;
constexpr std::size_t kDateField = 13;
constexpr std::size_t kMemoField = 14;

// A marker counts only when it is the whole line. It is pure ASCII, so the same comparison works
// on source lines in ParseSource and on converted lines in MemoText.
const std::string kListingStart = "#PROGEIN";
const std::string kListingEnd = "#PROGAUS";

// Unicode code points and their code page 437 bytes.
struct CodePageChar {
  char32_t codePoint;
  unsigned char cp437;
};
// The letters that field texts may carry: the converter maps exactly these.
const CodePageChar kFieldChars[] = {
    {U'\u00E4', 0x84}, {U'\u00F6', 0x94}, {U'\u00FC', 0x81}, {U'\u00C4', 0x8E},
    {U'\u00D6', 0x99}, {U'\u00DC', 0x9A}, {U'\u00DF', 0xE1},
};
// Memo texts may carry these as well.
const CodePageChar kMemoOnlyChars[] = {
    {U'\u00A7', 0x15}, {U'\u00E9', 0x82}, {U'\u00E0', 0x85}, {U'\u00E8', 0x8A},
    {U'\u00E1', 0xA0}, {U'\u00AB', 0xAE}, {U'\u00BB', 0xAF},
};

// Thrown for a source that cannot be accepted. main catches it and prints it as source:line:
// message, so the line is the one the reader should look at.
struct SourceError {
  int line;
  std::string message;
};

// Printable ASCII maps to itself. Control characters, tabs included, find no mapping and yield
// nullopt, as does a memo-only character when memo is false.
std::optional<unsigned char> ToCp437(char32_t codePoint, bool memo) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<unsigned char>(codePoint);
  for (const auto& c : kFieldChars)
    if (c.codePoint == codePoint) return c.cp437;
  if (memo)
    for (const auto& c : kMemoOnlyChars)
      if (c.codePoint == codePoint) return c.cp437;
  return std::nullopt;
}

// UTF-8 text to code page 437; throws SourceError for malformed UTF-8 or a character that is not allowed.
std::string Utf8ToCp437(const std::string& text, bool memo, int line) {
  std::string out;
  // The index moves on by the length of each sequence, not by one. Example: C3 A4 has a two-byte
  // lead, 0xC3 & 0x1F = 3, then (3 << 6) | 0x24 = 0xE4, which maps to the single byte 0x84.
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    char32_t codePoint = 0;
    std::size_t length = 1;
    if (lead < 0x80) {
      codePoint = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      codePoint = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      codePoint = lead & 0x0F;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      codePoint = lead & 0x07;
      length = 4;
    } else {
      throw SourceError{line, "malformed UTF-8"};
    }
    // Must come before the loop below, which reads text[i + k] without a bounds check of its own.
    if (i + length > text.size()) throw SourceError{line, "malformed UTF-8"};
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw SourceError{line, "malformed UTF-8"};
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    auto mapped = ToCp437(codePoint, memo);
    if (!mapped) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codePoint));
      throw SourceError{line, std::string("character ") + hex + " not allowed in a " + (memo ? "memo" : "field")};
    }
    out += static_cast<char>(*mapped);
    i += length;
  }
  return out;
}

struct Ad {
  // Line of the "ad" keyword, kept because a missing memo is noticed only after the whole source
  // has been read.
  int line = 0;
  std::string category;
  std::string number;
  char type = ' ';
  std::string date;                         // YYYYMMDD
  // Only fields named in the source have an entry; the others become empty values in the record.
  std::map<std::string, std::string> fields;  // name -> CP437 value
  std::vector<std::string> memoLines;          // CP437
};

struct Issue {
  std::string name;
  int year = 0, month = 0, day = 0;
  std::vector<Ad> ads;
};

struct Archive {
  // Year 0 stands for "no stamm line read yet" and is tested at the end of ParseSource.
  int stammYear = 0, stammMonth = 0, stammDay = 0;
  std::vector<std::vector<std::string>> categories;  // Rubrik, Haupt, AnzText (CP437)
  std::vector<Issue> issues;
};

// Strips spaces only. A tab stays in the text and is then refused by ToCp437. A text of nothing
// but spaces becomes empty.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Demands the exact width, so with width 4 "0101" passes while "101" and "01010" do not. Callers
// rely on this before std::stoi and before building keys from the parts.
bool AllDigits(const std::string& text, std::size_t width) {
  if (text.size() != width) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "YYYY-MM-DD" into its numbers.
void ParseDate(const std::string& text, int line, int& year, int& month, int& day) {
  // The length is tested first, so the indexing and substr calls after it stay within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !AllDigits(text.substr(0, 4), 4) ||
      !AllDigits(text.substr(5, 2), 2) || !AllDigits(text.substr(8, 2), 2))
    throw SourceError{line, "date must read YYYY-MM-DD: " + text};
  year = std::stoi(text.substr(0, 4));
  month = std::stoi(text.substr(5, 2));
  day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1 || day > 31) throw SourceError{line, "no such date: " + text};
}

// Compares names exactly, including case. The result points into kIssueFields itself and is
// nullptr for an unknown name.
const DbfFieldSpec* IssueField(const std::string& name) {
  for (const auto& field : kIssueFields)
    if (field.name == name) return &field;
  return nullptr;
}

// Expects text already converted to code page 437, where a letter is one byte: "Müller" counts 6
// here, though it takes 7 bytes in UTF-8.
void CheckWidth(const std::string& value, std::size_t width, const std::string& what, int line) {
  if (value.size() > width)
    throw SourceError{line, what + " is " + std::to_string(value.size()) + " characters, its field holds " +
                                std::to_string(width)};
}

// Reads line by line with two pieces of state: whether a memo is open, and which ad the following
// field and memo lines belong to. The first error ends the parse by exception, so a returned
// archive has passed every check here.
Archive ParseSource(std::istream& in) {
  Archive archive;
  std::set<std::string> codes;
  std::string text;
  int line = 0;
  // Points into the ads vector of the last issue. It is set anew after each push_back, which may
  // move the elements, and cleared at each table line, so that fields cannot land in an ad of the
  // previous table.
  Ad* ad = nullptr;
  bool inMemo = false;
  while (std::getline(in, text)) {
    ++line;
    // Makes sources with CR LF and with LF line ends read alike.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // Must come before the test for blank and "%" lines and before the keywords: inside a memo all
    // of these are ordinary text. Only a line holding a single dot ends it.
    if (inMemo) {
      if (text == ".") {
        inMemo = false;
        if (ad->memoLines.empty()) throw SourceError{line, "empty memo"};
        continue;
      }
      // MemoText puts the bare CR in front of a marker by ending the previous line with it, so a
      // marker on the first line would have no CR to follow.
      if ((text == kListingStart || text == kListingEnd) && ad->memoLines.empty())
        throw SourceError{line, "a listing marker must follow a line of text"};
      ad->memoLines.push_back(Utf8ToCp437(text, true, line));
      continue;
    }
    if (text.empty() || text[0] == '%') continue;
    std::istringstream words(text);
    std::string keyword;
    words >> keyword;
    if (keyword == "stamm") {
      std::string date;
      words >> date;
      ParseDate(date, line, archive.stammYear, archive.stammMonth, archive.stammDay);
    } else if (keyword == "rubrik") {
      std::string rest = text.substr(keyword.size());
      std::vector<std::string> parts;
      std::size_t start = 0;
      // Cuts at each bar; the piece behind the last one is added after the loop. "rubrik 0101 |
      // Funk | Antennen" gives "0101", "Funk" and "Antennen".
      for (std::size_t bar; (bar = rest.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(Trim(rest.substr(start, bar - start)));
      parts.push_back(Trim(rest.substr(start)));
      // Has to precede the loop below, which uses the same index for parts and kCategoryFields.
      if (parts.size() != kCategoryFields.size()) throw SourceError{line, "rubrik needs code | main | category"};
      if (!AllDigits(parts[0], kCategoryCodeWidth)) throw SourceError{line, "category code must be 4 digits"};
      // insert both records the code and reveals a duplicate. Ads are checked against this set as
      // they are read, so a rubrik line must stand above the ads that use it.
      if (!codes.insert(parts[0]).second) throw SourceError{line, "category " + parts[0] + " given twice"};
      for (std::size_t i = 0; i < parts.size(); ++i) {
        parts[i] = Utf8ToCp437(parts[i], false, line);
        CheckWidth(parts[i], kCategoryFields[i].length, kCategoryFields[i].name, line);
      }
      archive.categories.push_back(parts);
    } else if (keyword == "table") {
      Issue issue;
      std::string date;
      // The name ends at the first blank and so holds no spaces. A missing date stays empty and is
      // refused by ParseDate.
      words >> issue.name >> date;
      if (issue.name.empty() || issue.name.size() > kKeyPrefixWidth)
        throw SourceError{line, "table name must have 1 to 8 characters"};
      ParseDate(date, line, issue.year, issue.month, issue.day);
      archive.issues.push_back(issue);
      ad = nullptr;
    } else if (keyword == "ad") {
      if (archive.issues.empty()) throw SourceError{line, "ad before the first table"};
      Ad next;
      next.line = line;
      std::string key, type, date;
      words >> key >> type >> date;
      // The size test guards the access to the dash position. A valid key looks like "0101-007":
      // four digits, dash, three digits.
      if (key.size() != kCategoryCodeWidth + 1 + kAdNumberWidth || key[kCategoryCodeWidth] != '-')
        throw SourceError{line, "ad key must read CCCC-NNN"};
      next.category = key.substr(0, kCategoryCodeWidth);
      next.number = key.substr(kCategoryCodeWidth + 1);
      if (!AllDigits(next.category, kCategoryCodeWidth) || !AllDigits(next.number, kAdNumberWidth))
        throw SourceError{line, "ad key must read CCCC-NNN"};
      if (!codes.count(next.category)) throw SourceError{line, "category " + next.category + " has no rubrik"};
      if (type.size() != 1 || std::string("AFIBS").find(type[0]) == std::string::npos)
        throw SourceError{line, "ad type must be one of A F I B S"};
      next.type = type[0];
      // The numbers are not used further. ParseDate serves as the check, after which the digits
      // are joined without dashes: "1996-12-05" becomes "19961205".
      int year, month, day;
      ParseDate(date, line, year, month, day);
      next.date = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
      Issue& issue = archive.issues.back();
      // Only this issue is searched. The same category and number may recur in another table,
      // where the issue name sets the full keys apart.
      for (const Ad& other : issue.ads)
        if (other.category == next.category && other.number == next.number)
          throw SourceError{line, "ad " + key + " given twice in table " + issue.name};
      issue.ads.push_back(next);
      ad = &issue.ads.back();
    } else if (keyword == "memo") {
      if (!ad) throw SourceError{line, "memo outside an ad"};
      // Memos without lines are refused when they close, so a non-empty list is proof that this ad
      // has had its memo.
      if (!ad->memoLines.empty()) throw SourceError{line, "second memo for one ad"};
      inMemo = true;
    } else if (std::size_t colon = text.find(':'); colon != std::string::npos && ad) {
      std::string name = text.substr(0, colon);
      const DbfFieldSpec* field = IssueField(name);
      // These four come from the table and ad lines and the memo block. WriteArchive would
      // overwrite a value given here, so it is refused instead of being lost silently.
      if (!field || field->name == kIssueFields[kKeyField].name || field->name == kIssueFields[kTypeField].name ||
          field->name == kIssueFields[kDateField].name || field->name == kIssueFields[kMemoField].name)
        throw SourceError{line, "no such ad field: " + name};
      if (ad->fields.count(name)) throw SourceError{line, name + " given twice"};
      std::string value = Utf8ToCp437(Trim(text.substr(colon + 1)), false, line);
      CheckWidth(value, field->length, name, line);
      ad->fields[name] = value;
    } else {
      throw SourceError{line, "cannot read: " + text};
    }
  }
  if (inMemo) throw SourceError{line, "memo not ended by a line holding a dot"};
  if (archive.stammYear == 0) throw SourceError{line, "no stamm date given"};
  // Can be checked only now, since an ad's memo may come anywhere before the next ad or table
  // line.
  for (const Issue& issue : archive.issues)
    for (const Ad& each : issue.ads)
      if (each.memoLines.empty()) throw SourceError{each.line, "ad without memo"};
  return archive;
}

// Memo lines joined with CR LF. The line in front of a listing marker ends in a bare CR, so that the marker
// follows a CR; so do the lines of a listing, which the pages show preformatted, where the converted CR
// ("<BR>") alone breaks the line and a copied LF would add an empty line.
std::string MemoText(const std::vector<std::string>& lines) {
  // Example: the lines A, #PROGEIN, x, y, #PROGAUS, B become A CR #PROGEIN CR LF x CR y CR
  // #PROGAUS CR LF B.
  std::string text;
  bool inListing = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The state is updated before the line end is chosen, so the end marker already counts as
    // outside the listing.
    if (lines[i] == kListingStart) inListing = true;
    if (lines[i] == kListingEnd) inListing = false;
    text += lines[i];
    // The last line gets no line end.
    if (i + 1 == lines.size()) break;
    const std::string& next = lines[i + 1];
    bool markerNext = next == kListingStart || next == kListingEnd;
    bool isMarker = lines[i] == kListingStart || lines[i] == kListingEnd;
    text += (markerNext || (inListing && !isMarker)) ? "\r" : "\r\n";
  }
  return text;
}

// A fixed permutation of 0..count-1 (Fisher-Yates over a linear congruential generator of our own, so that
// every standard library gives the same order).
std::vector<std::size_t> ScrambledOrder(std::size_t count, std::uint32_t seed) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::uint32_t state = seed;
  for (std::size_t i = count; i > 1; --i) {
    // Unsigned 32-bit arithmetic wraps by definition, which keeps the sequence the same
    // everywhere.
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator are poor: with an odd factor and an odd increment the
    // lowest bit merely alternates. The shift drops the eight lowest before the modulo.
    std::size_t j = (state >> 8) % i;
    std::swap(order[i - 1], order[j]);
  }
  return order;
}

// 32-bit FNV-1a over the name. Since the seed depends on the name alone, adding an issue leaves
// the record order of the others unchanged. The cast keeps the result independent of whether char
// is signed.
std::uint32_t SeedOf(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// Longer text is returned uncut, so the caller must have limited the length; ParseSource does so
// for issue names.
std::string PadRight(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (kleinweb::tools::WriteWholeFile(path.string(), bytes)) return true;
  std::fprintf(stderr, "kleinweb_make_sample: cannot write %s\n", path.string().c_str());
  return false;
}

// Writes the category table first, then each issue's table and memo file. It stops at the first
// failure, and files written up to then remain.
bool WriteArchive(const Archive& archive, const std::filesystem::path& outDir) {
  std::error_code error;
  // Creates outDir too where needed; directories that already exist are no error.
  std::filesystem::create_directories(outDir / "stamm", error);
  if (error) {
    std::fprintf(stderr, "kleinweb_make_sample: cannot create %s: %s\n", (outDir / "stamm").string().c_str(),
                 error.message().c_str());
    return false;
  }

  DbfWriter categories(kCategoryFields);
  categories.SetDate(archive.stammYear, archive.stammMonth, archive.stammDay);
  for (const auto& record : archive.categories) categories.AddRecord(record);
  if (!WriteFile(outDir / "stamm" / "RUBRIK.DBF", categories.Bytes())) return false;

  for (const Issue& issue : archive.issues) {
    DbfWriter table(kIssueFields);
    table.SetDate(issue.year, issue.month, issue.day);
    DbtWriter memos;
    // Records and memos are added in the same pass, so memos lie in record order as well.
    for (std::size_t index : ScrambledOrder(issue.ads.size(), SeedOf(issue.name))) {
      const Ad& ad = issue.ads[index];
      // One value per column, in the order of kIssueFields; columns the ad does not name stay
      // empty.
      std::vector<std::string> values(kIssueFields.size());
      for (std::size_t i = 0; i < kIssueFields.size(); ++i) {
        auto found = ad.fields.find(kIssueFields[i].name);
        if (found != ad.fields.end()) values[i] = found->second;
      }
      // Name padded to 8, code, dash and number make 16 characters, as in "1997-01 0101-007".
      // Without the padding a shorter name would shift the category code out of its place.
      values[kKeyField] = PadRight(issue.name, kKeyPrefixWidth) + ad.category + "-" + ad.number;
      values[kTypeField] = std::string(1, ad.type);
      values[kDateField] = ad.date;
      // The memo goes in first, because the record stores the reference that AddMemo's result
      // provides.
      values[kMemoField] = DbtWriter::FieldValue(memos.AddMemo(MemoText(ad.memoLines)));
      table.AddRecord(values);
    }
    if (!WriteFile(outDir / (issue.name + ".DBF"), table.Bytes())) return false;
    if (!WriteFile(outDir / (issue.name + ".DBT"), memos.Bytes())) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kleinweb_make_sample SOURCE OUTPUT_DIR\n");
    return 2;
  }
  // Binary mode leaves line ends untouched on every platform; ParseSource removes a trailing CR
  // itself.
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) {
    std::fprintf(stderr, "kleinweb_make_sample: cannot read %s\n", argv[1]);
    return 1;
  }
  Archive archive;
  try {
    // The whole source is parsed and checked before anything is written, so a faulty source leaves
    // the output directory as it was.
    archive = ParseSource(source);
  } catch (const SourceError& error) {
    std::fprintf(stderr, "%s:%d: %s\n", argv[1], error.line, error.message.c_str());
    return 1;
  }
  if (!WriteArchive(archive, argv[2])) return 1;
  std::size_t ads = 0;
  for (const Issue& issue : archive.issues) ads += issue.ads.size();
  std::printf("%zu categories, %zu issues, %zu ads written to %s\n", archive.categories.size(),
              archive.issues.size(), ads, argv[2]);
  return 0;
}

// The fields of an ad record, the five ad types, and the window of previous, current and next ad.
//
// Ad key (AktAnzNr), by character, counted from 1:
//   1-8   not used by the conversion
//   9-12  category code (0203)
//   13    separator, not used
//   14-16 ad number within the category (017)
#include "walk/record_fields.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "index/index_file.h"
#include "table/memo_file.h"
#include "text/cp437_latin1.h"
#include "text/html_text.h"
#include "text/short_chunk.h"
#include "text/string_helpers.h"
#include "walk/ad_reads.h"

namespace kleinweb {

namespace {

constexpr std::string_view KeyField = IssueTableFields[0];
constexpr std::string_view TypeField = IssueTableFields[1];
constexpr std::string_view MemoField = IssueTableFields[2];

constexpr std::size_t CategoryCodeStart = 8;  // character 9
constexpr std::size_t CategoryCodeLength = 4;
constexpr std::size_t AdNumberStart = 13;  // character 14
constexpr std::size_t AdNumberLength = 3;

// The first ad has no ad before it to inherit a type from when its Art letter is none of the five; it
// counts as an information, the most neutral of the kinds.
constexpr std::uint8_t FirstAdFallbackType = AdTypeInformation;

// The fields ReadAdFields reads: the memo's block number, then the eleven texts of the ad window.
constexpr std::array<std::string_view, AdFieldsRead> AdFieldNames = {
    MemoField, "Titelthem", "Vorname", "Name", "Ort",     "Pseudo",
    "Telefon", "Strasse",   "Fax",     "PLZ",  "Vermerk", "Postland"};

constexpr std::array<std::string_view, 5> adTypeNames = {"Antwort", "Frage", "Information", "Biete", "Suche"};

// A part of a key by the copy rules of texts: a start beyond the end gives the empty text, a count
// beyond the end is cut.
std::string_view KeyPart(std::string_view key, std::size_t start, std::size_t length) {
  if (start >= key.size()) return {};
  return key.substr(start, length);
}

// A field is padded with blanks to its width, often by half of it; behind the text there may be NULs
// instead, or NULs and then blanks. The text ends behind its last byte that is no blank, and then in
// front of the NULs that end that: blanks in front of the NULs stay.
//
// A field's end without its trailing blanks, and whether any of its bytes is 128 or above (only those
// are mapped; the blanks and NULs behind the text are none).
struct BlankTrim {
  std::size_t end;
  bool high;
};

#if defined(__SSE2__)
// The places of the bytes of `chunk` that are no blank, and of those of 128 and above, as bit masks.
struct ChunkMarks {
  unsigned nonBlank;
  unsigned high;
};

ChunkMarks MarksOf(__m128i chunk) {
  const auto blank = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '))));
  return {~blank & 0xFFFFu, static_cast<unsigned>(_mm_movemask_epi8(chunk))};
}

// Each byte is looked at in a piece of sixteen: the text in pieces from its front, the last one ending
// at its last byte; a text shorter than sixteen as its first and its last Word side by side in one
// register (the bits of the zeros behind them are masked off). No byte outside the text is read.
template <typename Word>
BlankTrim TrimShort(const char* bytes, std::size_t size) {
  constexpr unsigned width = sizeof(Word);
  constexpr unsigned wordBits = (1u << width) - 1;
  const ChunkMarks marks = MarksOf(ShortChunk<Word>(bytes, size));
  const bool high = (marks.high & (wordBits | wordBits << 8)) != 0;
  if (const unsigned tail = (marks.nonBlank >> 8) & wordBits; tail != 0)
    return {size - width + static_cast<std::size_t>(std::bit_width(tail)), high};
  // The tail is all blanks, so the last byte that is none lies in the head.
  return {static_cast<std::size_t>(std::bit_width(marks.nonBlank & wordBits)), high};
}

BlankTrim TrimBlanks(std::string_view text) {
  constexpr std::size_t Chunk = 16;
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  if (size < Chunk) {
    if (size >= 8) return TrimShort<std::uint64_t>(bytes, size);
    if (size >= 4) return TrimShort<std::uint32_t>(bytes, size);
    std::size_t end = size;
    while (end > 0 && bytes[end - 1] == ' ') --end;
    bool high = false;
    for (std::size_t at = 0; at < end; ++at) high |= static_cast<unsigned char>(bytes[at]) >= 0x80;
    return {end, high};
  }
  std::size_t end = 0;
  unsigned high = 0;
  std::size_t at = 0;
  for (;; at += Chunk) {
    if (at + Chunk > size) at = size - Chunk;  // the last piece ends at the last byte
    const ChunkMarks marks = MarksOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
    high |= marks.high;
    if (marks.nonBlank != 0) end = at + static_cast<std::size_t>(std::bit_width(marks.nonBlank));
    if (at + Chunk == size) break;
  }
  return {end, high != 0};
}
#else
BlankTrim TrimBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  bool high = false;
  for (std::size_t at = 0; at < end; ++at) high |= static_cast<unsigned char>(text[at]) >= 0x80;
  return {end, high};
}
#endif

// The cleaned text of a field's bytes into `out`, reusing its storage: trailing blanks go first, then
// trailing NULs (blanks in front of the NULs stay), then the German letters are mapped.
void CleanBytesInto(std::string_view bytes, ShortString& out) {
  const BlankTrim trim = TrimBlanks(bytes);
  std::size_t end = trim.end;
  while (end > 0 && bytes[end - 1] == '\0') --end;
  out.assign(bytes.data(), end);
  if (!trim.high) return;  // the map changes only bytes of 128 and above
  for (char& c : out) c = static_cast<char>(Cp437FieldLatin1Map[static_cast<unsigned char>(c)]);
}

void CleanFieldInto(const DbfTable& table, std::string_view fieldName, ShortString& out) {
  CleanBytesInto(FieldBytes(table, fieldName), out);
}

}  // namespace

std::int64_t MemoOffsetOfField(std::string_view memoTextBytes) {
  return MemoOffsetOfBlock(TextToLong(memoTextBytes));
}

int MemoFieldNumber(const DbfTable& table) { return FieldNumberOf(table, MemoField); }

ShortString CleanFieldText(const DbfTable& table, std::string_view fieldName) {
  ShortString text;
  CleanFieldInto(table, fieldName, text);
  return text;
}

std::uint8_t AdTypeOfLetter(char letter, std::uint8_t fallback) {
  switch (letter) {
    case 'A':
      return AdTypeAntwort;
    case 'F':
      return AdTypeFrage;
    case 'I':
      return AdTypeInformation;
    case 'B':
      return AdTypeBiete;
    case 'S':
      return AdTypeSuche;
    default:
      return fallback;
  }
}

std::string_view AdTypeName(std::uint8_t type) {
  if (type < AdTypeAntwort || type > AdTypeSuche) return {};
  return adTypeNames[type - 1];
}

char AdTypeLetter(std::uint8_t type) {
  if (type < AdTypeAntwort || type > AdTypeSuche) return '\0';
  return adTypeNames[type - 1].front();
}

ShortString CategoryCodeOfKey(std::string_view key) {
  return ShortString(KeyPart(key, CategoryCodeStart, CategoryCodeLength));
}

ShortString AdNumberOfKey(std::string_view key) { return ShortString(KeyPart(key, AdNumberStart, AdNumberLength)); }

ShortString AdAnchor(std::string_view key, std::uint8_t type) {
  ShortString anchor(KeyPart(key, CategoryCodeStart, CategoryCodeLength));
  anchor.append(KeyPart(key, AdNumberStart, AdNumberLength));
  if (char letter = AdTypeLetter(type); letter != '\0') anchor.push_back(letter);
  return anchor;
}

namespace {

template <typename Html>
void AppendAnchorHtml(Html& html, std::string_view key, std::uint8_t type) {
  AppendHtmlText(html, KeyPart(key, CategoryCodeStart, CategoryCodeLength));
  AppendHtmlText(html, KeyPart(key, AdNumberStart, AdNumberLength));
  if (char letter = AdTypeLetter(type); letter != '\0') html += letter;  // a capital letter
}

}  // namespace

void AppendAdAnchorHtml(std::string& html, std::string_view key, std::uint8_t type) {
  AppendAnchorHtml(html, key, type);
}

void AppendAdAnchorHtml(PageText& html, std::string_view key, std::uint8_t type) {
  // A whole key's characters 9 to 16 are one word: the category code, the separator and the ad
  // number. When neither part holds a byte AppendHtmlText writes as a reference (the rule; keys are
  // digits), the parts go in as they are.
  constexpr std::size_t Word = sizeof(std::uint64_t);
  static_assert(CategoryCodeStart + CategoryCodeLength + 1 == AdNumberStart &&
                AdNumberStart + AdNumberLength == CategoryCodeStart + Word);
  if constexpr (std::endian::native == std::endian::little) {
    if (key.size() >= CategoryCodeStart + Word) {
      std::uint64_t parts;
      std::memcpy(&parts, key.data() + CategoryCodeStart, Word);
      constexpr int SeparatorShift = 8 * CategoryCodeLength;
      // The separator counts as a plain byte.
      const std::uint64_t plain = (parts & ~(std::uint64_t{0xFF} << SeparatorShift)) |
                                  (std::uint64_t{'0'} << SeparatorShift);
      const auto holds = [plain](unsigned char b) {
        const std::uint64_t x = plain ^ (~std::uint64_t{0} / 0xFF * b);
        return ((x - ~std::uint64_t{0} / 0xFF) & ~x & (~std::uint64_t{0} / 0xFF * 0x80)) != 0;
      };
      if (!holds('<') && !holds('>') && !holds('"')) {
        char* const room = html.Room(Word);
        std::memcpy(room, key.data() + CategoryCodeStart, CategoryCodeLength);
        std::memcpy(room + CategoryCodeLength, key.data() + AdNumberStart, AdNumberLength);
        std::size_t length = CategoryCodeLength + AdNumberLength;
        if (char letter = AdTypeLetter(type); letter != '\0') room[length++] = letter;
        html.Commit(length);
        return;
      }
    }
  }
  AppendAnchorHtml(html, key, type);
}

void ReadAdHead(const DbfTable& table, std::uint8_t fallback, ShortString& key, std::uint8_t& type) {
  key.assign(FieldBytes(table, KeyField));
  std::string_view art = FieldBytes(table, TypeField);
  type = art.empty() ? fallback : AdTypeOfLetter(art.front(), fallback);
}

void ReadAdFields(AdWindow& ad, const DbfTable& table, const MemoSpans& spans) {
  // Every record of the table has the same fields: their numbers are looked up once for its layout.
  if (table.layoutSerial == 0 || ad.adFieldsSerial != table.layoutSerial) {
    for (std::size_t i = 0; i < AdFieldsRead; ++i)
      ad.adFieldNumbers[i] = FieldNumberOf(table, AdFieldNames[i]);
    ad.adFieldsSerial = table.layoutSerial;
  }
  const std::array<int, AdFieldsRead>& numbers = ad.adFieldNumbers;
  ad.memoOffset = MemoOffsetOfField(FieldBytesOfNumber(table, numbers[0]));
  ad.memoFirstRead = spans.FirstRead(table.currentRecord);
  ShortString* const texts[AdFieldsRead - 1] = {&ad.Titelthem, &ad.Vorname, &ad.Name,    &ad.Ort,
                                                &ad.Pseudo,    &ad.Telefon, &ad.Strasse, &ad.Fax,
                                                &ad.PLZ,       &ad.Vermerk, &ad.Postland};
  for (std::size_t i = 1; i < AdFieldsRead; ++i) CleanBytesInto(FieldBytesOfNumber(table, numbers[i]), *texts[i - 1]);
}

AdFieldPlaces AdFieldPlacesOf(const DbfTable& table) {
  AdFieldPlaces places;
  for (std::size_t i = 0; i < AdFieldsRead; ++i) {
    const int number = FieldNumberOf(table, AdFieldNames[i]);
    if (number < 1) continue;
    const FieldDescriptor& field = table.fields[static_cast<std::size_t>(number - 1)];
    if (static_cast<std::size_t>(field.offset) + field.length > table.recordBuffer.size()) continue;
    places.offset[i] = field.offset;
    places.length[i] = field.length;
  }
  return places;
}

// The packed fields: the memo position and the first read (8 bytes each, in the machine's order), then
// the eleven cleaned texts, each a length byte and its bytes (a field is at most 255 bytes wide).
void PackAdFields(const AdFieldPlaces& places, std::string_view record, std::size_t memoFirstRead,
                  std::string& packed) {
  packed.clear();
  const std::int64_t memoOffset = MemoOffsetOfField(record.substr(places.offset[0], places.length[0]));
  const std::uint64_t firstRead = memoFirstRead;
  packed.append(reinterpret_cast<const char*>(&memoOffset), sizeof memoOffset);
  packed.append(reinterpret_cast<const char*>(&firstRead), sizeof firstRead);
  ShortString text;
  for (std::size_t i = 1; i < AdFieldsRead; ++i) {
    CleanBytesInto(record.substr(places.offset[i], places.length[i]), text);
    packed.push_back(static_cast<char>(text.size()));
    packed.append(text);
  }
}

void UnpackAdFields(std::string_view packed, AdWindow& ad) {
  std::int64_t memoOffset = 0;
  std::uint64_t firstRead = 0;
  std::memcpy(&memoOffset, packed.data(), sizeof memoOffset);
  std::memcpy(&firstRead, packed.data() + sizeof memoOffset, sizeof firstRead);
  ad.memoOffset = memoOffset;
  ad.memoFirstRead = static_cast<std::size_t>(firstRead);
  ShortString* const texts[AdFieldsRead - 1] = {&ad.Titelthem, &ad.Vorname, &ad.Name,    &ad.Ort,
                                                &ad.Pseudo,    &ad.Telefon, &ad.Strasse, &ad.Fax,
                                                &ad.PLZ,       &ad.Vermerk, &ad.Postland};
  std::size_t at = sizeof memoOffset + sizeof firstRead;
  for (ShortString* text : texts) {
    const std::size_t length = static_cast<unsigned char>(packed[at]);
    text->assign(packed.data() + at + 1, length);
    at += 1 + length;
  }
}

void StepAdWindow(AdWindow& ad, AdSource& source, const MemoSpans& spans, std::int32_t count) {
  ad.previousType = ad.currentType;
  ad.previousKey = ad.currentKey;

  if (ad.recordCounter == 1) {
    MoveToAd(source, MoveFirst);
    std::uint8_t fallback = ad.currentType != 0 ? ad.currentType : FirstAdFallbackType;
    ReadAdHead(source.issueTable, fallback, ad.currentKey, ad.currentType);
  } else {
    // The look-ahead of the ad before already moved the table to this ad's record.
    ad.currentType = ad.nextType;
    ad.currentKey = ad.nextKey;
  }

  // The reads ahead worked the fields out where they served the record.
  if (const std::string* packed = ServedAdFields(source)) UnpackAdFields(*packed, ad);
  else ReadAdFields(ad, source.issueTable, spans);

  if (ad.recordCounter < count) {
    MoveToAd(source, MoveNext);
    // The next ad's span is looked up when its fields are read, after this ad is written.
    spans.Prefetch(source.issueTable.currentRecord);
    ReadAdHead(source.issueTable, ad.currentType, ad.nextKey, ad.nextType);
  }
}

}  // namespace kleinweb

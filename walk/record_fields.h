// The fields of an ad record, the five ad types, and the window of previous, current and next ad.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/dbf_table.h"
#include "text/page_text.h"
#include "walk/ad_source.h"
#include "walk/ad_window.h"
#include "walk/memo_spans.h"

namespace kleinweb {

// The fields an issue table must have for its ads to convert: the key, the type letter and the memo's
// block number. The other fields of an ad are empty where the table has none.
inline constexpr std::array<std::string_view, 3> IssueTableFields = {"AktAnzNr", "Art", "MemoText"};

inline constexpr std::uint8_t AdTypeAntwort = 1;
inline constexpr std::uint8_t AdTypeFrage = 2;
inline constexpr std::uint8_t AdTypeInformation = 3;
inline constexpr std::uint8_t AdTypeBiete = 4;
inline constexpr std::uint8_t AdTypeSuche = 5;

// The raw field text without trailing blanks, then without trailing NULs, with the seven German letters
// of code page 437 mapped to ISO-8859-1.
ShortString CleanFieldText(const DbfTable& table, std::string_view fieldName);
// The AdType of an Art letter ("A", "F", "I", "B", "S"); `fallback` for any other character.
std::uint8_t AdTypeOfLetter(char letter, std::uint8_t fallback);
// Defined for types 1 to 5.
std::string_view AdTypeName(std::uint8_t type);
char AdTypeLetter(std::uint8_t type);
// Characters 9 to 12 and 14 to 16 of a key (as far as the key reaches).
ShortString CategoryCodeOfKey(std::string_view key);
ShortString AdNumberOfKey(std::string_view key);
// Category code + ad number + type letter: 0203017B.
ShortString AdAnchor(std::string_view key, std::uint8_t type);
// AdAnchor(key, type) appended to `html` as AppendHtmlText appends it, without a text of its own.
void AppendAdAnchorHtml(std::string& html, std::string_view key, std::uint8_t type);
void AppendAdAnchorHtml(PageText& html, std::string_view key, std::uint8_t type);
// The raw AktAnzNr of the table's current record and the type of its Art letter.
void ReadAdHead(const DbfTable& table, std::uint8_t fallback, ShortString& key, std::uint8_t& type);
// The memo position a MemoText field's bytes name: 0 for none.
std::int64_t MemoOffsetOfField(std::string_view memoTextBytes);
// The number of the issue table's MemoText field, 0 when it has none.
int MemoFieldNumber(const DbfTable& table);
// memoOffset, the memo's first read (its span) and the eleven cleaned texts of the table's current
// record.
void ReadAdFields(AdWindow& ad, const DbfTable& table, const MemoSpans& spans);
// Where ReadAdFields finds its fields in the bytes of a record of the table (a length of 0 for a field
// the table lacks), for the table's layout as it is now.
struct AdFieldPlaces {
  std::array<std::uint16_t, AdFieldsRead> offset{};
  std::array<std::uint8_t, AdFieldsRead> length{};
};
AdFieldPlaces AdFieldPlacesOf(const DbfTable& table);
// What ReadAdFields takes from a record's bytes (the table's recordBuffer after a read), packed into
// `packed` with the memo's first read: UnpackAdFields gives the ad window what ReadAdFields would.
void PackAdFields(const AdFieldPlaces& places, std::string_view record, std::size_t memoFirstRead,
                  std::string& packed);
void UnpackAdFields(std::string_view packed, AdWindow& ad);
// The ad window step for the ad recordCounter of `count`: shift, read the current ad's fields, and
// read the next ad ahead while there is one.
void StepAdWindow(AdWindow& ad, AdSource& source, const MemoSpans& spans, std::int32_t count);

}  // namespace kleinweb

// The ad window: the walk's previous, current and next ad in key order, the fields of the current ad,
// and the category it belongs to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "table/memo_file.h"
#include "text/short_string.h"

namespace kleinweb {

// The memo position and the eleven texts ReadAdFields takes from every ad record.
inline constexpr std::size_t AdFieldsRead = 12;

struct AdWindow {
  // The current ad's place in the walk, from 1.
  std::int32_t recordCounter = 0;

  // The keys (AktAnzNr) and types of the three ads.
  ShortString currentKey, nextKey, previousKey;
  std::uint8_t currentType = 0, nextType = 0, previousType = 0;

  // The current ad's memo: its byte position in the memo file (0 for none), and the bytes of its first
  // read (walk/memo_spans.h).
  std::int64_t memoOffset = 0;
  std::size_t memoFirstRead = MemoFirstRead;

  // Cleaned field texts of the current ad.
  ShortString Titelthem, Vorname, Name, Ort, Pseudo, Telefon, Strasse, Fax, PLZ, Vermerk, Postland;
  // The numbers of the fields ReadAdFields reads, found in the issue table for its layoutSerial
  // adFieldsSerial (0: not found yet).
  std::uint32_t adFieldsSerial = 0;
  std::array<int, AdFieldsRead> adFieldNumbers{};

  // The category of the current ad (walk/category_lookup.h).
  ShortString categoryCode;
  ShortString mainCategory;
  ShortString lastMainCategory;
  ShortString categoryText;
  bool mainHeadingWritten = false;
};

}  // namespace kleinweb

// The category of the ad at the walk's position, looked up in the category table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "table/dbf_table.h"
#include "walk/ad_window.h"

namespace kleinweb {

// The fields a category table must have: the category's code, its main category and its name.
inline constexpr std::array<std::string_view, 3> CategoryTableFields = {"Rubrik", "Haupt", "AnzText"};

// One record of the category table as the lookup finds it: its raw Rubrik text and its number.
struct CategoryRecord {
  ShortString code;
  std::int32_t record = 0;
};

// The category table and what the lookup builds of it once: every record's code with its number,
// ordered by code and, within a code, by record number. The first lookup reads the whole table to
// build it; a table opened again (another layoutSerial) is read again.
struct CategoryTable {
  DbfTable table;
  std::vector<CategoryRecord> byCode;
  std::uint32_t indexedSerial = 0;  // the table's layoutSerial that byCode was built for; 0: none yet
  // Where a scan of the table in record order would start: the table's current record at the first
  // lookup, then the record after the last match, record 1 after the last record.
  std::int32_t scanStart = 1;
};

// Looks up, in the category table, the category of the current ad's key, unless the ad belongs to the
// category of the ad before it. True when the ad begins a category of its own: categoryCode,
// mainCategory and categoryText then hold it. mainHeadingWritten tells whether any category began before.
//
// The record found is the one a scan of the table would find that reads the records from scanStart
// on, in record order, wrapping from the last record to the first, and stops at the first one whose
// Rubrik equals the ad's code (characters 9 to 12 of its key, compared byte for byte): of the records
// with that code, the first one at or after scanStart, else the first one in the table. A table
// without repeated codes thus gives each code its one record, wherever the lookup stood. The scan
// would then stand on the record after the match, so that is where scanStart goes; ads sorted by key
// meet the categories in one pass over the table. Each lookup reads the one record it found.
//
// A code that no record holds still begins a category showing the code, with an empty name, under the
// main category in force (or under an empty main category when none began yet); scanStart stays. The
// code is remembered as categoryCode, so a run of ads with that code is looked up once.
bool LookUpAdCategory(AdWindow& ad, CategoryTable& categories);

// For a category that begins: whether it begins a main category too, and whether one began before.
// Whether a main category began decides the nesting, not whether the last one's name was empty: a
// blank Haupt is a main category of its own with an empty name. Notes mainCategory as the main
// category in force (lastMainCategory, mainHeadingWritten).
struct MainCategoryStep {
  bool begins = false;
  bool afterAnother = false;
};
MainCategoryStep StepMainCategory(AdWindow& ad);

}  // namespace kleinweb

// The category of the ad at the walk's position, looked up in the category table.
#pragma once

#include <array>
#include <string_view>

#include "table/dbf_table.h"
#include "walk/ad_window.h"

namespace kleinweb {

// The fields a category table must have: the category's code, its main category and its name.
inline constexpr std::array<std::string_view, 3> CategoryTableFields = {"Rubrik", "Haupt", "AnzText"};

// Looks up, in the category table `table`, the category of the current ad's key, unless the ad belongs to the
// category of the ad before it. True when the ad begins a category of its own: categoryCode, mainCategory and
// categoryText then hold it. mainHeadingWritten tells whether any category began before.
//
// The ad's code (characters 9 to 12 of its key) is searched in the category table from the table's
// current record on, in record order, wrapping from the last record to the first, and the table is left
// on the record after a match, so that ads sorted by key find their category within a step or two. A
// code that no record holds still begins a category showing the code, with an empty name, under the
// main category in force (or under an empty main category when none began yet); the code is remembered
// as categoryCode, so a run of ads with that code scans the table only once.
bool LookUpAdCategory(AdWindow& ad, DbfTable& table);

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

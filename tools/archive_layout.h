// The tables of the project's sample archive and of the generated issues: the category table RUBRIK.DBF
// and an issue table with the fields the converter reads, plus the date an ad came in, which it does not.
//
// The ad key AktAnzNr (16 characters): the issue name padded to 8, the category code (4), "-", the ad
// number (3). Keys of one table thus sort by category, then by number.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/dbase_writer.h"

namespace kleinweb::tools {

inline constexpr std::size_t kKeyPrefixWidth = 8;
inline constexpr std::size_t kCategoryCodeWidth = 4;
inline constexpr std::size_t kAdNumberWidth = 3;

inline const std::vector<DbfFieldSpec> kCategoryFields = {
    {"Rubrik", 'C', 4, 0},
    {"Haupt", 'C', 30, 0},
    {"AnzText", 'C', 40, 0},
};

inline const std::vector<DbfFieldSpec> kIssueFields = {
    {"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0},      {"Titelthem", 'C', 50, 0}, {"Vorname", 'C', 15, 0},
    {"Name", 'C', 20, 0},     {"Strasse", 'C', 25, 0}, {"PLZ", 'C', 5, 0},        {"Ort", 'C', 20, 0},
    {"Postland", 'C', 3, 0},  {"Telefon", 'C', 16, 0}, {"Fax", 'C', 16, 0},       {"Pseudo", 'C', 14, 0},
    {"Vermerk", 'C', 30, 0},  {"Eingang", 'D', 8, 0},  {"MemoText", 'M', 10, 0},
};

}  // namespace kleinweb::tools

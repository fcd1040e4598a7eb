#include "walk/category_lookup.h"

#include <algorithm>

#include "walk/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::string_view CategoryCodeField = CategoryTableFields[0];
constexpr std::string_view MainCategoryField = CategoryTableFields[1];
constexpr std::string_view CategoryNameField = CategoryTableFields[2];
// The records are read front to back once: through a window of this many bytes, not one read each.
constexpr std::size_t BuildReadAhead = 64 * 1024;

bool CodeBefore(const CategoryRecord& a, const CategoryRecord& b) {
  return a.code != b.code ? a.code < b.code : a.record < b.record;
}

// Reads every record's code, front to back, and orders them by code and record number.
void BuildByCode(CategoryTable& categories) {
  DbfTable& table = categories.table;
  const bool onARecord = table.currentRecord >= 1 && table.currentRecord <= table.recordCount;
  categories.scanStart = onARecord ? table.currentRecord : 1;
  categories.byCode.clear();
  categories.byCode.reserve(static_cast<std::size_t>(std::max<std::int32_t>(table.recordCount, 0)));
  const int codeField = FieldNumberOf(table, CategoryCodeField);
  table.tableFile.SetReadAhead(BuildReadAhead);
  for (std::int32_t record = 1; record <= table.recordCount; ++record) {
    GotoRecord(table, record);
    categories.byCode.push_back({ShortString(FieldBytesOfNumber(table, codeField)), record});
  }
  table.tableFile.SetReadAhead(0);
  std::sort(categories.byCode.begin(), categories.byCode.end(), CodeBefore);
  categories.indexedSerial = table.layoutSerial;
}

// The record a scan from scanStart would match for `code`, 0 when no record holds it.
std::int32_t RecordOfCode(const CategoryTable& categories, std::string_view code) {
  const auto first = std::lower_bound(
      categories.byCode.begin(), categories.byCode.end(), code,
      [](const CategoryRecord& entry, std::string_view wanted) { return std::string_view(entry.code) < wanted; });
  const auto last = std::upper_bound(
      first, categories.byCode.end(), code,
      [](std::string_view wanted, const CategoryRecord& entry) { return wanted < std::string_view(entry.code); });
  if (first == last) return 0;
  const auto atOrAfter =
      std::lower_bound(first, last, categories.scanStart,
                       [](const CategoryRecord& entry, std::int32_t start) { return entry.record < start; });
  return atOrAfter != last ? atOrAfter->record : first->record;
}

}  // namespace

bool LookUpAdCategory(AdWindow& ad, CategoryTable& categories) {
  const ShortString adCode = CategoryCodeOfKey(ad.currentKey);
  // Before the first category there is no category of the ad before, even when the ad's code is as
  // empty as categoryCode's start value.
  if (ad.mainHeadingWritten && adCode == ad.categoryCode) return false;

  DbfTable& table = categories.table;
  if (categories.indexedSerial != table.layoutSerial) BuildByCode(categories);
  ad.categoryCode = adCode;

  if (const std::int32_t record = RecordOfCode(categories, adCode); record != 0) {
    GotoRecord(table, record);
    ad.mainCategory = CleanFieldText(table, MainCategoryField);
    ad.categoryText = CleanFieldText(table, CategoryNameField);
    categories.scanStart = record >= table.recordCount ? 1 : record + 1;
    return true;
  }

  if (!ad.mainHeadingWritten) ad.mainCategory.clear();
  else ad.mainCategory = ad.lastMainCategory;
  ad.categoryText.clear();
  return true;
}

MainCategoryStep StepMainCategory(AdWindow& ad) {
  MainCategoryStep step;
  step.afterAnother = ad.mainHeadingWritten;
  step.begins = !ad.mainHeadingWritten || ad.mainCategory != ad.lastMainCategory;
  if (step.begins) {
    ad.lastMainCategory = ad.mainCategory;
    ad.mainHeadingWritten = true;
  }
  return step;
}

}  // namespace kleinweb

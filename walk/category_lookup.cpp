#include "walk/category_lookup.h"

#include "walk/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::string_view CategoryCodeField = CategoryTableFields[0];
constexpr std::string_view MainCategoryField = CategoryTableFields[1];
constexpr std::string_view CategoryNameField = CategoryTableFields[2];

}  // namespace

bool LookUpAdCategory(AdWindow& ad, DbfTable& table) {
  const ShortString adCode = CategoryCodeOfKey(ad.currentKey);
  // Before the first category there is no category of the ad before, even when the ad's code is as
  // empty as categoryCode's start value.
  if (ad.mainHeadingWritten && adCode == ad.categoryCode) return false;

  // Every record is read at most once: the scan ends on the first match, or after one full round.
  for (std::int32_t read = 0; read < table.recordCount; ++read) {
    ad.categoryCode = FieldText(table, CategoryCodeField);
    const bool match = ad.categoryCode == adCode;
    if (match) {
      ad.mainCategory = CleanFieldText(table, MainCategoryField);
      ad.categoryText = CleanFieldText(table, CategoryNameField);
    }
    SkipRecord(table);
    if (match) return true;
  }

  // No record holds the code; a full round has brought the table back to where the scan began.
  ad.categoryCode = adCode;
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

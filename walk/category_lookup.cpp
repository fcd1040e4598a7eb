#include "walk/category_lookup.h"

#include "walk/record_fields.h"

namespace kleinweb {

namespace {

constexpr std::string_view CategoryCodeField = "Rubrik";
constexpr std::string_view MainCategoryField = "Haupt";
constexpr std::string_view CategoryNameField = "AnzText";

}  // namespace

bool LookUpAdCategory(RunState& run) {
  const ShortString adCode = CategoryCodeOfKey(run.currentKey);
  // Before the first category there is no category of the ad before, even when the ad's code is as
  // empty as categoryCode's start value.
  if (run.mainHeadingWritten && adCode == run.categoryCode) return false;

  DbfTable& table = run.categoryTable;
  // Every record is read at most once: the scan ends on the first match, or after one full round.
  for (std::int32_t read = 0; read < table.recordCount; ++read) {
    run.categoryCode = FieldText(table, CategoryCodeField);
    const bool match = run.categoryCode == adCode;
    if (match) {
      run.mainCategory = CleanFieldText(table, MainCategoryField);
      run.categoryText = CleanFieldText(table, CategoryNameField);
    }
    SkipRecord(table);
    if (match) return true;
  }

  // No record holds the code; a full round has brought the table back to where the scan began.
  run.categoryCode = adCode;
  if (!run.mainHeadingWritten) run.mainCategory.clear();
  else run.mainCategory = run.lastMainCategory;
  run.categoryText.clear();
  return true;
}

MainCategoryStep StepMainCategory(RunState& run) {
  MainCategoryStep step;
  step.afterAnother = run.mainHeadingWritten;
  step.begins = !run.mainHeadingWritten || run.mainCategory != run.lastMainCategory;
  if (step.begins) {
    run.lastMainCategory = run.mainCategory;
    run.mainHeadingWritten = true;
  }
  return step;
}

}  // namespace kleinweb

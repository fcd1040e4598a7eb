#include "text/cp437_latin1.h"

#include <gtest/gtest.h>

namespace kleinweb {
namespace {

TEST(Cp437Latin1, MapMemoCharCoversFourteenCharacters) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) changed += MapMemoChar(static_cast<unsigned char>(b)) != b;
  EXPECT_EQ(changed, 14);
  EXPECT_EQ(MapMemoChar(0x81), 0xFC);
  EXPECT_EQ(MapMemoChar(0xE1), 0xDF);
  EXPECT_EQ(MapMemoChar(0x87), 0x87);  // c cedilla has no place in the map
}

TEST(Cp437Latin1, FieldMapCoversTheGermanLettersOnlyAndAgreesWithTheMemoMap) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    const unsigned char field = Cp437FieldLatin1Map[static_cast<std::size_t>(b)];
    if (field == b) continue;
    ++changed;
    EXPECT_EQ(field, MapMemoChar(static_cast<unsigned char>(b))) << "byte " << b;
  }
  EXPECT_EQ(changed, 7);
  EXPECT_EQ(Cp437FieldLatin1Map[0x82], 0x82);  // e acute is a memo character, not a field one
  EXPECT_EQ(Cp437FieldLatin1Map[0x15], 0x15);  // nor is the section sign
}

}  // namespace
}  // namespace kleinweb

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

}  // namespace
}  // namespace kleinweb

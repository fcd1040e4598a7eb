#include "text/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "text/number_format.h"

namespace kleinweb {
namespace {

// Pieces of every kind, across the growth of the storage and after a Clear: the text is always the
// pieces in order, as a std::string built of the same pieces holds them.
TEST(PageText, HoldsItsPiecesAcrossGrowthAndReuse) {
  PageText text;
  EXPECT_EQ(text.View(), "");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    text.Clear();
    std::string expected;
    for (int piece = 0; piece < 3000; ++piece) {
      const std::string longPiece(static_cast<std::size_t>(piece % 97), static_cast<char>('a' + piece % 26));
      text.Append(longPiece);
      expected += longPiece;
      text += '#';
      expected += '#';
      AppendWhole(text, piece * 7919 - 1000);
      expected += std::to_string(piece * 7919 - 1000);
      // Room asked for but only partly used: the unused bytes do not become part of the text.
      char* room = text.Room(64);
      room[0] = '[';
      room[1] = ']';
      room[2] = '?';
      text.Commit(2);
      expected += "[]";
    }
    text.Append(std::string(20000, 'z'));  // more than the storage has grown to
    expected += std::string(20000, 'z');
    EXPECT_EQ(text.Size(), expected.size());
    EXPECT_EQ(text.View(), expected);
  }
}

}  // namespace
}  // namespace kleinweb

// The page split both kinds of site follow: the next ad starts a new page once the page has grown
// past the limit, not when it just reaches it.
#include "publish/page_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kleinweb {
namespace {

TEST(PageSplit, TheFirstAdOpensAPage) { EXPECT_TRUE(NewPageDue(PageOutput{HostFileSystem()})); }

TEST(PageSplit, ANewPageIsDueOnlyPastTheLimit) {
  struct Case {
    std::int32_t bytes;
    std::int32_t limit;
    bool due;
  };
  const std::int32_t most = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {307199, DefaultPageLimit, false}, {307200, DefaultPageLimit, false}, {307201, DefaultPageLimit, true},
      {1, 0, true},  // a limit of 0: every ad on a page of its own
      {0, 0, false}, {most, most, false}, {most, most - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " of " << c.limit);
    PageOutput page{HostFileSystem()};
    page.pageBytes = c.bytes;
    page.pageLimit = c.limit;
    for (std::int8_t before : {std::int8_t{-1}, std::int8_t{0}, std::int8_t{1}}) {
      page.pageSwitch = before;
      DecidePageSplit(page);
      EXPECT_EQ(NewPageDue(page), c.due);
      EXPECT_EQ(page.pageSwitch, c.due ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace kleinweb

// Which terminals are drawn on with control sequences.
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace kleinweb {
namespace {

TEST(TerminalTakesSequencesTest, NoColorAndTerm) {
  struct Case {
    const char* noColor;
    const char* term;
    bool termNamesTheTerminal;
    bool sequences;
  };
  const Case cases[] = {
      {nullptr, "xterm-256color", true, true}, {"", "xterm", true, true},    {"1", "xterm", true, false},
      {"false", "xterm", true, false},         {nullptr, "dumb", true, false}, {nullptr, nullptr, true, false},
      {nullptr, "", true, false},              {nullptr, "dumber", true, true},
      // A Windows console: no TERM to ask, only NO_COLOR counts.
      {nullptr, nullptr, false, true},         {"1", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("NO_COLOR=") + (c.noColor ? c.noColor : "(unset)") + " TERM=" +
                 (c.term ? c.term : "(unset)"));
    EXPECT_EQ(TerminalTakesSequences(c.noColor, c.term, c.termNamesTheTerminal), c.sequences);
  }
}

}  // namespace
}  // namespace kleinweb

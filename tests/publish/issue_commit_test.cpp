// The journal a killed commit leaves, as the next run finds it: cut short at any byte while it was
// written, whole with the commit not done (rolled back), done (finished), or not a journal of this
// program (refused and left in place).
#include "publish/issue_commit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

const std::string Journal = ".kleinweb/commit";

// A commit of 1997_01 that had put page 1.htm (an old one kept aside) and 2.htm (new to the issue) in
// their places and had the overview copy still waiting.
const std::string Whole =
    "kleinweb commit\nissue 1997_01\naside ALT7.\noverview bku.htm.tmp0\nsearch\npage 1 1.htm\npage 0 2.htm\n"
    "end\n";

class InterruptedCommit : public ::testing::Test {
 protected:
  // The site as the kill left it.
  void Killed(const std::string& journal) {
    memory.MakeDirectory(".kleinweb");
    memory.MakeDirectory("1997_01");
    memory.PutFile("1997_01/1.htm", "new 1");
    memory.PutFile("1997_01/ALT7.1.htm", "old 1");
    memory.PutFile("1997_01/2.htm", "new 2");
    memory.PutFile("bku.htm", "old overview");
    memory.PutFile("bku.htm.tmp0", "new overview");
    memory.PutFile(Journal, journal);
  }

  MemoryFileSystem memory;
};

TEST_F(InterruptedCommit, AJournalCutShortWhileItWasWrittenIsRemovedWithTheOverviewCopy) {
  for (std::size_t length = 0; length < Whole.size(); ++length) {
    SCOPED_TRACE(length);
    memory = MemoryFileSystem();
    Killed(Whole.substr(0, length));
    // Nothing was renamed before the journal was whole.
    memory.Remove("1997_01/ALT7.1.htm");
    memory.PutFile("1997_01/1.htm", "old 1");
    memory.Remove("1997_01/2.htm");
    bool searchOwed = false;
    const Status recovered = RecoverInterruptedCommit(memory, searchOwed);
    ASSERT_TRUE(recovered.IsOk()) << recovered.Describe();
    EXPECT_FALSE(searchOwed);
    // A copy the journal does not name yet is a stale copy, which the next merge removes.
    const bool named = Whole.substr(0, length).find("overview bku.htm.tmp0\n") != std::string::npos;
    std::vector<std::string> expected = {"1997_01/1.htm", "bku.htm"};
    if (!named) expected.push_back("bku.htm.tmp0");
    EXPECT_EQ(memory.FileNames(), expected);
    EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), "old 1");
  }
}

TEST_F(InterruptedCommit, ACommitNotDoneIsRolledBackAndOneDoneIsFinished) {
  struct Case {
    const char* name;
    std::string journal;
    bool overviewPlaced;  // the copy had taken the page's place
    std::vector<std::string> files;
    std::string page1, overview;
    bool searchOwed;
  };
  const std::vector<Case> cases = {
      {"overview copy waiting", Whole, false, {"1997_01/1.htm", "bku.htm"}, "old 1", "old overview", false},
      {"overview copy in place", Whole, true, {"1997_01/1.htm", "1997_01/2.htm", "bku.htm"}, "new 1",
       "new overview", true},
      {"marked committed", Whole + "committed\n", false,
       {"1997_01/1.htm", "1997_01/2.htm", "bku.htm", "bku.htm.tmp0"}, "new 1", "old overview", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory = MemoryFileSystem();
    Killed(c.journal);
    if (c.overviewPlaced) memory.Rename("bku.htm.tmp0", "bku.htm");
    bool searchOwed = false;
    const Status recovered = RecoverInterruptedCommit(memory, searchOwed);
    ASSERT_TRUE(recovered.IsOk()) << recovered.Describe();
    EXPECT_EQ(searchOwed, c.searchOwed);
    EXPECT_EQ(memory.FileNames(), c.files);
    EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), c.page1);
    EXPECT_EQ(memory.FileBytes("bku.htm"), c.overview);
  }
}

// A journal this program did not write, or one that names something outside the site's folders, is
// acted on not at all: the run is refused, naming the journal, and everything stays.
TEST_F(InterruptedCommit, AForeignJournalIsRefusedAndLeftAsItIs) {
  const std::vector<std::string> journals = {"something else\n", "kleinweb commit\nissue ../x\naside ALT7.\nend\n",
                                             "kleinweb commit\nissue 1997_01\naside ALT7.\npage 1 ../../etc\nend\n"};
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    memory = MemoryFileSystem();
    Killed(journal);
    const std::vector<std::string> before = memory.FileNames();
    bool searchOwed = false;
    const Status recovered = RecoverInterruptedCommit(memory, searchOwed);
    EXPECT_FALSE(recovered.IsOk());
    // The journal is named with the system's separator: ".kleinweb/commit", or ".kleinweb\commit" on Windows.
    const std::string said = recovered.Describe();
    EXPECT_TRUE(said.find(".kleinweb/commit") != std::string::npos || said.find(".kleinweb\\commit") != std::string::npos)
        << said;
    EXPECT_EQ(memory.FileNames(), before);
  }
}

}  // namespace
}  // namespace kleinweb

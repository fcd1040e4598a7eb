// The journal a killed commit leaves, as the next run finds it: cut short at any byte while it was
// written, whole with the commit not done (rolled back), done (finished), or not a journal of this
// program (refused and left in place); in both layouts, a journal per issue in the work folder with the
// overview copy there, and the earlier layout's one journal with the copy beside the overview page.
// And a commit whose overview cannot follow its pages: they go back, or, where one cannot, the journal
// and its copy wait for the next run.
#include "publish/issue_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "publish/whole_file_replacement.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

struct Layout {
  const char* name;
  std::string journal;  // its path
  std::string copy;     // the overview copy's path
  std::string whole;    // a commit of 1997_01 that had put page 1.htm (an old one kept aside) and 2.htm
                        // (new to the issue) in their places and had the overview copy still waiting
};

const Layout Layouts[] = {
    {"journal of the issue", ".kleinweb/ausgaben/1997_01.commit", ".kleinweb/ausgaben/1997_01.bku.htm",
     "kleinweb commit\nissue 1997_01\naside ALT7.\ncopy ausgaben/1997_01.bku.htm\nsearch\npage 1 1.htm\npage 0 2.htm\nend\n"},
    {"journal of the earlier layout", ".kleinweb/commit", "bku.htm.tmp0",
     "kleinweb commit\nissue 1997_01\naside ALT7.\noverview bku.htm.tmp0\nsearch\npage 1 1.htm\npage 0 2.htm\n"
     "end\n"},
};

class InterruptedCommit : public ::testing::Test {
 protected:
  // The site as the kill left it.
  void Killed(const Layout& layout, const std::string& journal) {
    memory = MemoryFileSystem();
    memory.MakeDirectory(".kleinweb");
    memory.MakeDirectory(".kleinweb/ausgaben");
    memory.MakeDirectory("1997_01");
    memory.PutFile("1997_01/1.htm", "new 1");
    memory.PutFile("1997_01/ALT7.1.htm", "old 1");
    memory.PutFile("1997_01/2.htm", "new 2");
    memory.PutFile("bku.htm", "old overview");
    memory.PutFile(layout.copy, "new overview");
    memory.PutFile(layout.journal, journal);
  }

  Status Recover(bool& searchOwed) { return RecoverInterruptedCommits(memory, true, "", searchOwed); }

  MemoryFileSystem memory;
};

TEST_F(InterruptedCommit, AJournalCutShortWhileItWasWrittenIsRemovedWithTheOverviewCopy) {
  for (const Layout& layout : Layouts) {
    for (std::size_t length = 0; length < layout.whole.size(); ++length) {
      SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(length));
      Killed(layout, layout.whole.substr(0, length));
      // Nothing was renamed before the journal was whole.
      memory.Remove("1997_01/ALT7.1.htm");
      memory.PutFile("1997_01/1.htm", "old 1");
      memory.Remove("1997_01/2.htm");
      bool searchOwed = false;
      const Status recovered = Recover(searchOwed);
      ASSERT_TRUE(recovered.IsOk()) << recovered.Describe();
      EXPECT_FALSE(searchOwed);
      // A copy the journal does not name yet is a stale copy, which the next merge removes.
      const std::size_t lineStart = layout.whole.find("aside ALT7.\n") + 12;
      const std::string copyLine = layout.whole.substr(lineStart, layout.whole.find('\n', lineStart) + 1 - lineStart);
      const bool named = layout.whole.substr(0, length).find(copyLine) != std::string::npos;
      std::vector<std::string> expected = {"1997_01/1.htm", "bku.htm"};
      if (!named) expected.push_back(layout.copy);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(memory.FileNames(), expected);
      EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), "old 1");
    }
  }
}

// Not done: the copy waits, with the merged page or reserved and still empty (the pages took their
// places before the overview page was merged). Done: the copy took its place, or, reserved, went
// because the page listed the issue already, or the journal was marked.
TEST_F(InterruptedCommit, ACommitNotDoneIsRolledBackAndOneDoneIsFinished) {
  enum class Copy { Merged, Reserved, Placed, Gone };
  struct Case {
    const char* name;
    bool marked;
    Copy copy;
    bool done;
    std::string overview;
  };
  const std::vector<Case> cases = {
      {"overview copy waiting", false, Copy::Merged, false, "old overview"},
      {"reserved copy waiting", false, Copy::Reserved, false, "old overview"},
      {"overview copy in place", false, Copy::Placed, true, "new overview"},
      {"reserved copy gone", false, Copy::Gone, true, "old overview"},
      {"marked committed", true, Copy::Merged, true, "old overview"},
  };
  for (const Layout& layout : Layouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
      Killed(layout, layout.whole + (c.marked ? "committed\n" : ""));
      if (c.copy == Copy::Reserved) memory.PutFile(layout.copy, "");
      if (c.copy == Copy::Placed) memory.Rename(layout.copy, "bku.htm");
      if (c.copy == Copy::Gone) memory.Remove(layout.copy);
      bool searchOwed = false;
      const Status recovered = Recover(searchOwed);
      ASSERT_TRUE(recovered.IsOk()) << recovered.Describe();
      EXPECT_EQ(searchOwed, c.done);
      std::vector<std::string> files = {"1997_01/1.htm", "bku.htm"};
      if (c.done) files.push_back("1997_01/2.htm");
      if (c.marked) files.push_back(layout.copy);
      std::sort(files.begin(), files.end());
      EXPECT_EQ(memory.FileNames(), files);
      EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), c.done ? "new 1" : "old 1");
      EXPECT_EQ(memory.FileBytes("bku.htm"), c.overview);
    }
  }
}

// The earlier layout's journal was written under the site's lock alone: a run that does not hold it
// leaves that journal to a run that does.
TEST_F(InterruptedCommit, TheEarlierJournalWaitsForTheSiteLock) {
  const Layout& earlier = Layouts[1];
  Killed(earlier, earlier.whole);
  const std::vector<std::string> before = memory.FileNames();
  bool searchOwed = false;
  ASSERT_TRUE(RecoverInterruptedCommits(memory, false, "", searchOwed).IsOk());
  EXPECT_EQ(memory.FileNames(), before);
  ASSERT_TRUE(RecoverInterruptedCommits(memory, true, "", searchOwed).IsOk());
  EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), "old 1");
}

// A journal this program did not write, or one that names something outside the site's folders, is
// acted on not at all: the run is refused, naming the journal, and everything stays.
TEST_F(InterruptedCommit, AForeignJournalIsRefusedAndLeftAsItIs) {
  const std::vector<std::string> journals = {
      "something else\n", "kleinweb commit\nissue ../x\naside ALT7.\nend\n",
      "kleinweb commit\nissue 1997_01\naside ALT7.\npage 1 ../../etc\nend\n",
      "kleinweb commit\nissue 1997_01\naside ALT7.\ncopy ../bku.htm\nend\n",
      "kleinweb commit\nissue 1997_01\naside ALT7.\ncopy ausgaben/../../bku.htm\nend\n"};
  for (const std::string& journal : journals) {
    SCOPED_TRACE(journal);
    Killed(Layouts[0], journal);
    const std::vector<std::string> before = memory.FileNames();
    bool searchOwed = false;
    const Status recovered = Recover(searchOwed);
    EXPECT_FALSE(recovered.IsOk());
    // The journal is named with the system's separator.
    const std::string said = recovered.Describe();
    EXPECT_TRUE(said.find(".kleinweb/ausgaben/1997_01.commit") != std::string::npos ||
                said.find(".kleinweb\\ausgaben\\1997_01.commit") != std::string::npos)
        << said;
    EXPECT_EQ(memory.FileNames(), before);
  }
}

// A commit whose overview cannot follow, and one of whose old pages cannot be put back: the journal and
// the copy it names stay, so that the next run rolls the commit back instead of taking it as done and
// removing the old page kept aside.
TEST_F(InterruptedCommit, AWithdrawalThatCannotPutAnOldPageBackLeavesItsCommitToTheNextRun) {
  const Layout& layout = Layouts[0];
  Killed(layout, layout.whole);
  PlacedPages placed;
  placed.directory = "1997_01";
  placed.aside = "ALT7.";
  placed.names = {"1.htm", "2.htm"};
  placed.hadOld = {true, false};
  placed.asides = {"1997_01/ALT7.1.htm"};
  placed.journal = true;
  PreparedCopy overview;
  overview.name = "bku.htm";
  overview.copyName = layout.copy;

  FaultyFileSystem faulty(memory);
  faulty.FailEvery(FaultOp::Rename, "1997_01/ALT7.1.htm", EIO);
  WithdrawPages(faulty, placed, overview);
  EXPECT_FALSE(overview.Waiting());
  EXPECT_EQ(memory.FileBytes(layout.copy), "new overview");
  EXPECT_EQ(memory.FileBytes(layout.journal), layout.whole);

  faulty.ClearRules();
  bool searchOwed = false;
  const Status recovered = RecoverIssueCommit(memory, "1997_01", searchOwed);
  ASSERT_TRUE(recovered.IsOk()) << recovered.Describe();
  EXPECT_FALSE(searchOwed);
  EXPECT_EQ(memory.FileNames(), (std::vector<std::string>{"1997_01/1.htm", "bku.htm"}));
  EXPECT_EQ(memory.FileBytes("1997_01/1.htm"), "old 1");
  EXPECT_EQ(memory.FileBytes("bku.htm"), "old overview");
}

}  // namespace
}  // namespace kleinweb

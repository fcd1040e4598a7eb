// What a run clears of the groups killed runs left before it makes its own: its issue's folder and the
// work folder itself always, every place of the earlier layouts only while the work folder's mark is
// missing or a group in the work folder itself shows that an earlier version writes into the site.
#include "publish/temporary_group.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "publish/work_folder.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

// The issue the run converts, and the place where it keeps its groups.
constexpr const char* OwnIssue = "1997_01";
const std::string OwnFolder = std::string(IssueFilesName) + "/1997_01";

std::string OtherIssue(int i) { return "1990_" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

// A group of a killed run: its lock file and one member.
void PutGroup(MemoryFileSystem& memory, const std::string& directory, const std::string& member) {
  const std::string stem = (directory.empty() ? "" : directory + "/") + "TEMP4711";
  memory.PutFile(stem + ".LCK", "");
  memory.PutFile(stem + "." + member, "leftover");
}

bool HasGroup(const MemoryFileSystem& memory, const std::string& directory, const std::string& member) {
  const std::string stem = (directory.empty() ? "" : directory + "/") + "TEMP4711";
  return memory.HasFile(stem + ".LCK") || memory.HasFile(stem + "." + member);
}

// A site of `others` issues beside the run's own, each with its pages and its folder in the work folder.
void PutSite(MemoryFileSystem& memory, int others) {
  memory.MakeDirectory(std::string(WorkFolderName));
  memory.MakeDirectory(std::string(IssueFilesName));
  memory.MakeDirectory(OwnFolder);
  memory.MakeDirectory(OwnIssue);
  for (int i = 1; i <= others; ++i) {
    const std::string issue = OtherIssue(i);
    memory.MakeDirectory(issue);
    memory.MakeDirectory(std::string(IssueFilesName) + "/" + issue);
    for (const char* page : {"1.htm", "2.htm", "il.htm", "inhalt.htm", "ir.htm"}) memory.PutFile(issue + "/" + page, "");
    memory.PutFile(std::string(IssueFilesName) + "/" + issue + ".lck", "");
  }
}

// Groups in every place a run of any layout kept them: beside another issue's pages and in the site
// directory (the first layout), in the work folder itself (the second), in the folders of the issues.
TEST(LeftoverGroupsOfSite, EarlierPlacesAreClearedWhileTheWorkFolderIsNotMarked) {
  struct Case {
    const char* name;
    bool marked;
    bool groupInWorkFolder;  // left by a run of the second layout
    bool earlierPlacesCleared;
  };
  const Case cases[] = {
      {"a site of an earlier layout", false, false, true},
      {"a site of an earlier layout, a run of the second one killed in it", false, true, true},
      {"a marked site", true, false, false},
      {"a marked site an earlier version wrote into afterwards", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    PutSite(memory, 3);
    if (c.marked) memory.PutFile(std::string(LayoutMarkName), "");
    PutGroup(memory, OwnFolder, "NDX");
    PutGroup(memory, std::string(IssueFilesName) + "/" + OtherIssue(1), "1.htm");
    PutGroup(memory, OtherIssue(2), "1.htm");
    PutGroup(memory, "", "NDX");
    if (c.groupInWorkFolder) PutGroup(memory, std::string(WorkFolderName), "1.htm");

    RemoveLeftoverGroupsOfSite(memory, OwnIssue);

    EXPECT_FALSE(HasGroup(memory, OwnFolder, "NDX"));
    EXPECT_FALSE(HasGroup(memory, std::string(WorkFolderName), "1.htm"));
    EXPECT_EQ(HasGroup(memory, std::string(IssueFilesName) + "/" + OtherIssue(1), "1.htm"), !c.earlierPlacesCleared);
    EXPECT_EQ(HasGroup(memory, OtherIssue(2), "1.htm"), !c.earlierPlacesCleared);
    EXPECT_EQ(HasGroup(memory, "", "NDX"), !c.earlierPlacesCleared);
    EXPECT_TRUE(memory.HasFile(std::string(LayoutMarkName)));
    // The pages and the issues' locks are no groups.
    EXPECT_TRUE(memory.HasFile(OtherIssue(2) + "/inhalt.htm"));
    EXPECT_TRUE(memory.HasFile(std::string(IssueFilesName) + "/" + OtherIssue(2) + ".lck"));
  }
}

// In a marked site a run looks at no other issue's directory or folder, so that what its start costs
// is the same in a site of 2 issues and in one of 40.
TEST(LeftoverGroupsOfSite, AMarkedSiteCostsTheSameWhateverItsIssues) {
  std::vector<std::int64_t> operations;
  for (int others : {2, 40}) {
    SCOPED_TRACE(others);
    MemoryFileSystem memory;
    PutSite(memory, others);
    memory.PutFile(std::string(LayoutMarkName), "");
    FaultyFileSystem counting(memory);
    RemoveLeftoverGroupsOfSite(counting, OwnIssue);
    EXPECT_EQ(counting.Count(FaultOp::ListDirectory, "1990_*"), 0);
    EXPECT_EQ(counting.Count(FaultOp::ListDirectory, ".kleinweb/ausgaben/1990_*"), 0);
    EXPECT_EQ(counting.Count(FaultOp::ListDirectory, ""), 2) << "the work folder and the run's own folder";
    std::int64_t all = 0;
    for (int op = 0; op < FaultOpCount; ++op) all += counting.Count(static_cast<FaultOp>(op));
    operations.push_back(all);

    // Unmarked, the same site has every issue looked at once.
    MemoryFileSystem unmarked;
    PutSite(unmarked, others);
    FaultyFileSystem counted(unmarked);
    RemoveLeftoverGroupsOfSite(counted, OwnIssue);
    EXPECT_EQ(counted.Count(FaultOp::ListDirectory, "1990_*"), others);
    EXPECT_EQ(counted.Count(FaultOp::ListDirectory, ".kleinweb/ausgaben/1990_*"), others);
  }
  EXPECT_EQ(operations[0], operations[1]);
}

}  // namespace
}  // namespace kleinweb

// How a run publishes on the real file system: pages written under temporary names and moved into
// place only when the run succeeded, what killed runs leave for the next one to clear away, and the
// lock the runs take turns on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/conversion_fixture.h"
#include "support/held_run.h"

namespace kleinweb::conversion_testing {
namespace {

const std::vector<std::string> Args = {"..\\stamm", "..\\kartex\\1997-01"};

// Every file below `root` with its bytes; none when it is missing.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> tree;
  if (!fs::exists(root)) return tree;
  for (const std::string& name : Entries(root)) {
    const fs::path path = root / name;
    tree.emplace_back(name, fs::is_regular_file(fs::symlink_status(path)) ? ReadFile(path.string()) : "");
  }
  return tree;
}

bool HasTemporaryPage(const fs::path& workFolder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(workFolder, error)) {
    if (std::regex_match(entry.path().filename().string(), std::regex("TEMP[0-9_]+\\.1\\.htm"))) return true;
  }
  return false;
}

class Publishing : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    fs::create_directories(cleanSite);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
    WriteIssue(work / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", "Erster Text"),
                                         FullAd("0203", "002", "S", "Titel", std::string(3000, 'x')),
                                         FullAd("0203", "003", "F", "Titel", "Dritter Text")});
  }

  // The tree a run in an empty directory makes.
  std::vector<std::pair<std::string, std::string>> CleanTree(const std::vector<std::string>& args = Args) {
    fs::remove_all(cleanSite);
    fs::create_directories(cleanSite);
    EXPECT_EQ(RunProgram(cleanSite, args).exitCode, 0);
    return Tree(cleanSite);
  }

  // Small ads without memo texts, more than one page holds, so that the walk creates a second page.
  void WriteIssueOfSeveralPages() {
    WriteLongIssue(work / "kartex/1997-01", "1997-01", 2000);
  }

  WorkDir work;
  fs::path site = work.Path() / "site";
  fs::path cleanSite = work.Path() / "clean";
};

// A link planted under a page's name is replaced by the page, never followed: the file it points to
// stays as it was. The classic pages and the modern ones alike.
TEST_F(Publishing, LinksUnderPageNamesAreReplacedNotFollowed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> pages;
  };
  std::vector<std::string> modern = Args;
  modern.insert(modern.begin(), "--modern");
  const std::vector<Case> cases = {
      {"classic", Args, {"1.htm", "il.htm", "ir.htm", "inhalt.htm"}},
      {"modern", modern, {"1.html", "index.html"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clean = CleanTree(c.args);
    fs::remove_all(site);
    fs::create_directories(site / "1997_01");
    for (const std::string& page : c.pages) {
      WriteFile(work / ("victim-" + page), "not a page");
      fs::create_symlink(work / ("victim-" + page), site / "1997_01" / page);
    }
    RunResult result = RunProgram(site, c.args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& page : c.pages) {
      EXPECT_EQ(ReadFile(work / ("victim-" + page)), "not a page") << page;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site / "1997_01" / page))) << page;
    }
    EXPECT_EQ(Tree(site), clean);
  }
}

// A run that fails (here: the memo file is cut short) leaves the published pages of the issue as they
// were, and no temporary file.
TEST_F(Publishing, FailedRunLeavesThePublishedPages) {
  ASSERT_EQ(RunProgram(site, Args).exitCode, 0);
  const auto published = Tree(site);
  const std::string memo = ReadFile(work / "kartex/1997-01.DBT");
  WriteFile(work / "kartex/1997-01.DBT", memo.substr(0, memo.size() - 1000));
  RunResult result = RunProgram(site, Args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("1997-01.DBT"), std::string::npos) << result.err;
  EXPECT_EQ(Tree(site), published);
}

// A run killed where it cannot tidy up (SIGKILL in the middle of its walk) leaves its temporary files
// in its issue's folder of the work folder. The next run of that issue clears them away and its tree
// equals a clean run's. A run of another issue leaves them there, where nobody publishes them, and its
// tree equals a clean run's but for the killed run's (empty) issue directory and that folder; the next
// run of the killed run's issue clears them away.
TEST_F(Publishing, NextRunClearsAwayWhatAKilledRunLeft) {
  WriteIssueOfSeveralPages();
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  const std::vector<std::string> otherIssue = {"..\\stamm", "..\\kartex\\1997-02"};
  for (const auto& next : {Args, otherIssue}) {
    SCOPED_TRACE(next[1]);
    const auto clean = CleanTree(next);
    fs::remove_all(site);
    fs::create_directories(site);
    WorkDir capture;
    pid_t pid = StartHeldProgram(site, BeforeSecondAdPage, Args, capture.Path());
    ASSERT_TRUE(Held(pid));
    ASSERT_TRUE(HasTemporaryPage(site / ".kleinweb/ausgaben/1997_01")) << "the run wrote no page";
    kill(pid, SIGKILL);
    RunResult killed = WaitProgram(pid, capture.Path());
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_FALSE(TemporaryIndexes(site).empty()) << "a killed run cannot remove its index";

    RunResult result = RunProgram(site, next);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto tree = Tree(site);
    if (next != Args) {
      EXPECT_TRUE(fs::is_empty(site / "1997_01"));
      std::erase(tree, std::pair<std::string, std::string>("1997_01", ""));
      const std::string killedFolder = ".kleinweb/ausgaben/1997_01";
      for (const std::string& name : Entries(site / killedFolder)) {
        EXPECT_TRUE(std::regex_match(name, std::regex("TEMP" + std::to_string(pid) + "(_[0-9]+)?\\..+"))) << name;
      }
      std::erase_if(tree, [&](const auto& entry) { return entry.first.starts_with(killedFolder); });
    }
    EXPECT_EQ(tree, clean);
    if (next != Args) {
      ASSERT_EQ(RunProgram(site, Args).exitCode, 0);
      EXPECT_FALSE(HasTemporaryPage(site / ".kleinweb/ausgaben/1997_01"));
      EXPECT_TRUE(TemporaryIndexes(site).empty());
    }
  }
}

// A run of an earlier version, which keeps its groups in the work folder itself or beside the pages and
// knows nothing of the work folder's mark, may write into a site after a run of this layout marked it.
// The next run takes a group in the work folder itself for a sign of it: it clears every earlier place
// again, and marks the site only once no run holds such a group.
TEST_F(Publishing, AGroupOfAnEarlierVersionHasEveryPlaceClearedAgain) {
  ASSERT_EQ(RunProgram(site, Args).exitCode, 0);
  const fs::path mark = site / ".kleinweb/aufgeraeumt";
  ASSERT_TRUE(fs::exists(mark));
  const auto published = Tree(site);
  // A killed run of the first layout beside another issue's pages, one of the second layout going on.
  fs::create_directories(site / "1996_12");
  WriteFile(site / "1996_12/TEMP998.LCK", "");
  WriteFile(site / "1996_12/TEMP998.1.htm", "halb geschrieben");
  WriteFile(site / ".kleinweb/TEMP999.LCK", "");
  WriteFile(site / ".kleinweb/TEMP999.1.htm", "halb geschrieben");
  const int held = open((site / ".kleinweb/TEMP999.LCK").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  RunResult result = RunProgram(site, Args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_empty(site / "1996_12"));
  EXPECT_TRUE(fs::exists(site / ".kleinweb/TEMP999.1.htm")) << "a group a run holds is its own";
  EXPECT_FALSE(fs::exists(mark));

  close(held);
  result = RunProgram(site, Args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  fs::remove(site / "1996_12");
  EXPECT_EQ(Tree(site), published);
}

// The tree without the lock files and the (empty) folders of the issues, which stay in the work folder
// once made, as the site's lock does, and are no part of what the site shows.
std::vector<std::pair<std::string, std::string>> WithoutIssueLocks(std::vector<std::pair<std::string, std::string>> tree) {
  const std::string folder = ".kleinweb/ausgaben";
  std::erase_if(tree, [&](const auto& entry) {
    const std::string& name = entry.first;
    // An issue's folder, 1997_01, is the one entry there without a dot.
    const bool issueFolder = name.size() == folder.size() + 8 && name.starts_with(folder + "/") &&
                             name.find('.', folder.size() + 1) == std::string::npos && entry.second.empty();
    return name == folder || issueFolder || (name.starts_with(folder + "/") && name.ends_with(".lck"));
  });
  return tree;
}

// A run killed (SIGKILL) in the middle of putting its pages in their places, some new ones in place
// already, or just before the overview page takes its place: the next run, of the same issue or of
// another one, first rolls the interrupted commit back, so that the killed run's issue has its old
// pages, all of them (none for an issue new to the site), and nothing of the killed run is left.
TEST_F(Publishing, NextRunRollsBackACommitAKillInterrupted) {
  WriteIssueOfSeveralPages();
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  std::vector<std::string> small = Args, large = Args;
  small.push_back("4");
  large.push_back("8");
  const std::vector<std::string> otherIssue = {"..\\stamm", "..\\kartex\\1997-02"};
  struct Case {
    const char* name;
    const char* holdAt;  // the rename (or write) the killed run stands at
    const char* holdOn;
    std::vector<std::string> killed, next;
    const char* issue;   // the killed run's issue directory
  };
  const Case cases[] = {
      {"third page, then the same issue", "*/3.htm", "rename", large, large, "1997_01"},
      {"third page, then another issue", "*/3.htm", "rename", large, otherIssue, "1997_01"},
      {"overview page of a new issue merged after its pages took their places, then another issue",
       ".kleinweb/ausgaben/*.bku.htm", "write", otherIssue, large, "1997_02"},
      {"overview page of a new issue, then another issue", "bku.htm", "rename", otherIssue, large, "1997_02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(site);
    fs::create_directories(site);
    ASSERT_EQ(RunProgram(site, small).exitCode, 0);
    const auto published = Tree(site / c.issue);
    const std::string overview = ReadFile((site / "bku.htm").string());

    WorkDir capture;
    pid_t pid = StartHeldProgram(site, c.holdAt, c.killed, capture.Path(), -1, c.holdOn);
    ASSERT_TRUE(Held(pid));
    const fs::path journal = site / ".kleinweb/ausgaben" / (std::string(c.issue) + ".commit");
    ASSERT_TRUE(fs::exists(journal)) << "no journal before the renames";
    EXPECT_NE(Tree(site / c.issue), published) << "the killed run had renamed nothing";
    kill(pid, SIGKILL);
    ASSERT_EQ(WaitProgram(pid, capture.Path()).signal, SIGKILL);

    RunResult result = RunProgram(site, c.next);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(fs::exists(journal));
    if (c.next != c.killed) {
      EXPECT_EQ(Tree(site / c.issue), published);
      continue;
    }
    // The same issue again: the pages of the run that finished, and those of the longer first run
    // with higher numbers, as after any shorter run; nothing else.
    EXPECT_EQ(ReadFile((site / "bku.htm").string()), overview);
    const auto clean = CleanTree(c.next);
    for (const auto& [name, bytes] : clean) {
      if (name.starts_with("1997_01/")) {
        EXPECT_EQ(ReadFile((site / name).string()), bytes) << name;
      }
    }
    for (const auto& [name, bytes] : Tree(site / "1997_01")) {
      const bool page = std::isdigit(static_cast<unsigned char>(name[0])) ||
                        std::find(clean.begin(), clean.end(), std::pair("1997_01/" + name, bytes)) != clean.end();
      EXPECT_TRUE(page) << name << " left behind";
    }
  }
}

// A modern run killed while its overview copy waits in the work folder, its pages in place, leaves a
// commit for the run of another issue that waited for the site's lock meanwhile: that run rolls the
// commit back before it clears away stale copies, or, while the killed run's issue lock is not yet let
// go, leaves it and its copy to the next run, so that the killed run's issue ends with its old pages
// (none: it is new) and the overview page without it, however many runs follow.
TEST_F(Publishing, ARunWaitingForTheSiteLockRollsBackTheCommitOfARunKilledHoldingIt) {
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  const std::vector<std::string> killedRun = {"--modern", "..\\stamm", "..\\kartex\\1997-01"};
  const std::vector<std::string> waitingRun = {"--modern", "..\\stamm", "..\\kartex\\1997-02"};
  WorkDir killedCapture;
  pid_t killed = StartHeldProgram(site, "index.html", killedRun, killedCapture.Path(), -1, "rename");
  ASSERT_TRUE(Held(killed));  // the site's lock and the issue's held, the pages in place
  ASSERT_TRUE(fs::exists(site / ".kleinweb/ausgaben/1997_01.commit"));

  WorkDir capture;
  pid_t waiting = StartProgram(site, waitingRun, capture.Path());
  const bool waited =
      WaitUntil([&] { return ReadFile((capture.Path() / "stdout").string()).find("Warte auf") != std::string::npos; });
  kill(killed, SIGKILL);
  ASSERT_EQ(WaitProgram(killed, killedCapture.Path()).signal, SIGKILL);
  RunResult result = WaitProgram(waiting, capture.Path());
  ASSERT_TRUE(waited) << result.out;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  RunResult next = RunProgram(site, waitingRun);
  ASSERT_EQ(next.exitCode, 0) << next.err;

  EXPECT_FALSE(fs::exists(site / ".kleinweb/ausgaben/1997_01.commit"));
  for (const auto& [name, bytes] : Tree(site / "1997_01")) ADD_FAILURE() << "1997_01/" << name << " left in place";
  const std::string overview = ReadFile((site / "index.html").string());
  EXPECT_EQ(overview.find("1997_01"), std::string::npos);
  EXPECT_NE(overview.find("1997_02"), std::string::npos);
}

// The locks of a killed run go one by one: the run waiting for the site's lock may take it while the
// killed run's issue lock is still held, here by the test. That run leaves the killed commit, and the
// overview copy its journal names, for the next run, which rolls the commit back; the killed run's
// issue ends without pages and the overview page without it.
TEST_F(Publishing, AKilledCommitWhoseIssueLockOutlivesTheSiteLockIsRolledBackByTheNextRun) {
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  const std::vector<std::string> killedRun = {"--modern", "..\\stamm", "..\\kartex\\1997-01"};
  const std::vector<std::string> waitingRun = {"--modern", "..\\stamm", "..\\kartex\\1997-02"};
  WorkDir killedCapture;
  pid_t killed = StartHeldProgram(site, "index.html", killedRun, killedCapture.Path(), -1, "rename");
  ASSERT_TRUE(Held(killed));
  const fs::path journal = site / ".kleinweb/ausgaben/1997_01.commit";
  ASSERT_TRUE(fs::exists(journal));
  kill(killed, SIGKILL);
  ASSERT_EQ(WaitProgram(killed, killedCapture.Path()).signal, SIGKILL);
  const int siteLock = open((site / ".kleinweb/bku.lck").c_str(), O_RDWR | O_CLOEXEC);
  const int issueLock = open((site / ".kleinweb/ausgaben/1997_01.lck").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(siteLock, 0);
  ASSERT_GE(issueLock, 0);
  ASSERT_EQ(flock(siteLock, LOCK_EX), 0);
  ASSERT_EQ(flock(issueLock, LOCK_EX), 0);

  WorkDir capture;
  pid_t waiting = StartProgram(site, waitingRun, capture.Path());
  const bool waited =
      WaitUntil([&] { return ReadFile((capture.Path() / "stdout").string()).find("Warte auf") != std::string::npos; });
  close(siteLock);
  RunResult result = WaitProgram(waiting, capture.Path());
  close(issueLock);
  ASSERT_TRUE(waited) << result.out;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(journal)) << "a commit whose issue lock is held is its run's";
  RunResult next = RunProgram(site, waitingRun);
  ASSERT_EQ(next.exitCode, 0) << next.err;

  EXPECT_FALSE(fs::exists(journal));
  for (const auto& [name, bytes] : Tree(site / "1997_01")) ADD_FAILURE() << "1997_01/" << name << " left in place";
  for (const auto& [name, bytes] : Tree(site / ".kleinweb")) {
    EXPECT_FALSE(name.starts_with("index.html.tmp")) << ".kleinweb/" << name << " left behind";
  }
  const std::string overview = ReadFile((site / "index.html").string());
  EXPECT_EQ(overview.find("1997_01"), std::string::npos);
  EXPECT_NE(overview.find("1997_02"), std::string::npos);
}

// A stop signal (SIGTERM) that arrives while the run puts its pages in their places waits until the
// commit and the search build after it have ended: the run exits with 143, and the site is the one a
// run without the signal makes, the search index of the new pages included.
TEST_F(Publishing, AStopDuringTheCommitWaitsForTheSearchBuild) {
  std::vector<std::string> modern = Args;
  modern.insert(modern.begin(), "--modern");
  const auto clean = CleanTree(modern);
  ASSERT_TRUE(std::any_of(clean.begin(), clean.end(), [](const auto& file) { return file.first.starts_with("suche/"); }));
  WorkDir capture;
  pid_t pid = StartHeldProgram(site, "1997_01/*.html", modern, capture.Path(), -1, "rename");
  ASSERT_TRUE(Held(pid));
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  RunResult result = WaitProgram(pid, capture.Path());
  EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
  EXPECT_EQ(Tree(site), clean);
}

// A run killed (SIGKILL) at the first write of an image it copies beside bku.htm leaves no part of the
// image under its name: the next run copies it whole, and the site is a clean run's.
TEST_F(Publishing, AnImageCopyKilledHalfWayIsCopiedByTheNextRun) {
  const auto clean = CleanTree();
  ASSERT_TRUE(std::any_of(clean.begin(), clean.end(),
                          [](const auto& file) { return file.first == "back.jpg" && !file.second.empty(); }));
  WorkDir capture;
  pid_t pid = StartHeldProgram(site, "*back.jpg*", Args, capture.Path(), -1, "write");
  ASSERT_TRUE(Held(pid));
  kill(pid, SIGKILL);
  ASSERT_EQ(WaitProgram(pid, capture.Path()).signal, SIGKILL);
  RunResult result = RunProgram(site, Args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Tree(site), clean);
}

// Whatever keeps the overview page from taking the issue (a page edited out of its layout, a link in
// its place, a lock file that cannot be locked) or the search from being built (a link in place of one
// of its folders) is met before any page takes its place: the run exits with 2 and the site is as it
// was, for a new issue and for one published before alike, classic and modern.
TEST_F(Publishing, AnOverviewThatRefusesTheIssueLeavesTheSiteAsItWas) {
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  std::vector<std::string> modern = Args;
  modern.insert(modern.begin(), "--modern");
  struct Case {
    const char* name;
    bool modern;
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"bku.htm edited", false, [&] { WriteFile((site / "bku.htm").string(), ReadFile((site / "bku.htm").string()) + "\n"); }},
      {"bku.htm a link", false,
       [&] {
         fs::rename(site / "bku.htm", work.Path() / "bku-elsewhere.htm");
         fs::create_symlink(work.Path() / "bku-elsewhere.htm", site / "bku.htm");
       }},
      {"lock file a link", false,
       [&] {
         fs::remove(site / ".kleinweb/bku.lck");
         WriteFile((work.Path() / "lock-elsewhere").string(), "");
         fs::create_symlink(work.Path() / "lock-elsewhere", site / ".kleinweb/bku.lck");
       }},
      {"index.html with a foreign line", true,
       [&] {
         std::string page = ReadFile((site / "index.html").string());
         const std::size_t list = page.find("<ul class=\"ausgaben\">");
         ASSERT_NE(list, std::string::npos) << page;
         page.insert(page.find('\n', list) + 1, "<li>von Hand</li>\n");
         WriteFile((site / "index.html").string(), page);
       }},
      {"suche a link", true,
       [&] {
         fs::remove_all(work.Path() / "suche-elsewhere");
         fs::rename(site / "suche", work.Path() / "suche-elsewhere");
         fs::create_symlink(work.Path() / "suche-elsewhere", site / "suche");
       }},
      {"the search's word folder a link", true,
       [&] {
         fs::remove_all(work.Path() / "words-elsewhere");
         fs::rename(site / ".kleinweb/suche", work.Path() / "words-elsewhere");
         fs::create_symlink(work.Path() / "words-elsewhere", site / ".kleinweb/suche");
       }},
  };
  for (const Case& c : cases) {
    for (const char* issue : {"1997-01", "1997-02"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + issue);
      fs::remove_all(site);
      fs::create_directories(site);
      std::vector<std::string> first = c.modern ? modern : Args;
      ASSERT_EQ(RunProgram(site, first).exitCode, 0);
      c.spoil();
      const auto before = Tree(site);
      std::vector<std::string> next = first;
      next.back() = std::string("..\\kartex\\") + issue;
      next.push_back("1");  // other pages for the issue published before
      RunResult result = RunProgram(site, next);
      EXPECT_EQ(result.exitCode, 2) << result.err;
      EXPECT_EQ(WithoutIssueLocks(Tree(site)), WithoutIssueLocks(before));
    }
  }
}

// A run still going keeps its temporary files while another run in the same directory clears away
// leftovers, and ends as if it had run alone.
TEST_F(Publishing, RunStillGoingKeepsItsFiles) {
  WriteIssueOfSeveralPages();
  const auto clean = CleanTree();
  WorkDir capture;
  pid_t first = StartHeldProgram(site, BeforeSecondAdPage, Args, capture.Path());
  ASSERT_TRUE(Held(first));  // held where it stands, its locks with it
  ASSERT_TRUE(HasTemporaryPage(site / ".kleinweb/ausgaben/1997_01")) << "the run wrote no page";
  const auto before = Entries(site);

  RunResult second = RunProgram(site, Args);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  for (const std::string& name : before) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(site / name))) << name << " of the stopped run was removed";
  }

  kill(first, SIGCONT);
  RunResult resumed = WaitProgram(first, capture.Path());
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(Tree(site), clean);
}

// The merge lock is a file in the work folder that only its owner may open, left in place; a run that
// finds it taken says so on its status line and goes on once it is free (its pages may take their
// places meanwhile, the overview page waits). A site of the earlier layout
// has its lock file beside the pages, where runs of that layout take it: a run waits for that one too,
// and removes it once it holds it.
TEST_F(Publishing, WaitsForTheMergeLockAndSaysSo) {
  struct Case {
    const char* name;
    const char* held;  // the lock file another run holds
  };
  const Case cases[] = {{"work folder", ".kleinweb/bku.lck"}, {"earlier layout", "bku.lck"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(site);
    fs::create_directories(site);
    ASSERT_EQ(RunProgram(site, Args).exitCode, 0);
    const fs::path lockPath = site / ".kleinweb/bku.lck";
    struct stat st {};
    ASSERT_EQ(lstat(lockPath.c_str(), &st), 0) << "no lock file";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(site / "bku.lck")));

    // A lock file of ours that others may read (left by hand, say) is narrowed again by the next run.
    ASSERT_EQ(chmod(lockPath.c_str(), 0644), 0);

    WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
    const int held = open((site / c.held).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    WorkDir capture;
    pid_t pid = StartProgram(site, {"..\\stamm", "..\\kartex\\1997-02"}, capture.Path());
    const bool waited = WaitUntil([&] { return ReadFile((capture.Path() / "stdout").string()).find("Warte auf") != std::string::npos; });
    EXPECT_EQ(ReadFile((site / "bku.htm").string()).find("1997_02"), std::string::npos) << "merged under a held lock";
    // The issue's pages took their places under its own lock before the run waited for the site's.
    EXPECT_EQ(waited && fs::exists(site / "1997_02/inhalt.htm"), waited) << "pages not in place while it waited";
    flock(held, LOCK_UN);
    close(held);
    RunResult result = WaitProgram(pid, capture.Path());
    EXPECT_TRUE(waited) << result.out;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(ReadFile((site / "bku.htm").string()).find("1997_02/inhalt.htm"), std::string::npos);
    ASSERT_EQ(lstat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(site / "bku.lck"))) << "the earlier lock file stays";
  }
}

// A lock file that is a second name of another file (a hard link planted under the lock's name) is
// not narrowed: the run refuses with a message, and the other file keeps its mode. Wherever the lock
// file stands.
TEST_F(Publishing, ALockFileOfTwoNamesKeepsItsMode) {
  for (const char* lockName : {".kleinweb/bku.lck", "bku.lck"}) {
    SCOPED_TRACE(lockName);
    fs::remove_all(site);
    fs::create_directories(site / ".kleinweb");
    const fs::path outside = work.Path() / "elsewhere.txt";
    fs::remove(outside);
    WriteFile(outside.string(), "someone else's file");
    ASSERT_EQ(chmod(outside.c_str(), 0664), 0);
    ASSERT_EQ(link(outside.c_str(), (site / lockName).c_str()), 0);

    RunResult result = RunProgram(site, Args);
    EXPECT_EQ(result.exitCode, 2);
    // The message names the lock file that was refused, not the other one.
    EXPECT_NE(result.err.find(std::string("Die Sperrdatei ") + lockName + " kann nicht gesperrt werden"),
              std::string::npos)
        << result.err;
    struct stat st {};
    ASSERT_EQ(stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    EXPECT_EQ(ReadFile(outside.string()), "someone else's file");
    EXPECT_FALSE(fs::exists(site / "1997_01/inhalt.htm")) << "published without the lock";
  }
}

}  // namespace
}  // namespace kleinweb::conversion_testing

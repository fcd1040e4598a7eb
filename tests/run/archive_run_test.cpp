// Whole archives in one call: the site equals that of runs of the issues one after another, a failing
// issue leaves the others converted, a stop signal leaves no temporary file, and the calls it refuses.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/conversion_fixture.h"
#include "support/held_run.h"
#include "support/terminal_replay.h"

namespace kleinweb::conversion_testing {
namespace {

const std::vector<Category> Categories = {
    {"0101", "Software", "Spiele"}, {"0203", "Hardware", "Drucker"}, {"0305", "Literatur", "Zeitschriften"}};

// Ads of an issue whose contents depend on `seed`: several categories, memo texts long enough for a
// page limit of 1 KB to split them over pages.
std::vector<Ad> AdsOf(const std::string& stem, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Ad> ads;
  const int count = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < count; ++i) {
    char number[4];
    std::snprintf(number, sizeof number, "%03d", static_cast<int>(random() % 1000));
    Ad ad = FullAd(Categories[random() % Categories.size()].code, number, std::string(1, "AFIBS"[random() % 5]),
                   "Titel " + stem, std::string(100 + random() % 900, static_cast<char>('a' + random() % 26)));
    ads.push_back(ad);
  }
  return ads;
}

// Everything below `root`, names and bytes.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> tree;
  for (const std::string& name : Entries(root)) {
    const fs::path path = root / name;
    tree.emplace_back(name, fs::is_directory(path) ? "<dir>" : ReadFile(path.string()));
  }
  return tree;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The runs' temporary files anywhere below `root`: indexes, pages and their lock files (TEMP...), and
// copies of the overview page (bku.htm.tmp...).
std::vector<std::string> TemporaryFiles(const fs::path& root) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(root)) {
    const std::string file = fs::path(name).filename().string();
    if (file.rfind("TEMP", 0) == 0 || file.find(".tmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable(Categories)); }

  // The site that runs of `stems` one after another, in this order, leave in a directory of its own.
  std::vector<std::pair<std::string, std::string>> OneAfterAnother(const std::vector<std::string>& stems,
                                                                    const std::vector<std::string>& extra = {}) {
    const fs::path site = work.Path() / ("one-after-another-" + std::to_string(++references_));
    fs::create_directories(site);
    for (const std::string& stem : stems) {
      std::vector<std::string> args = {"../stamm", "../archiv/" + stem};
      args.insert(args.end(), extra.begin(), extra.end());
      RunResult result = RunProgram(site, args);
      EXPECT_EQ(result.exitCode, 0) << stem << ": " << result.err;
    }
    return Tree(site);
  }

  WorkDir work;
  int references_ = 0;
};

TEST_F(ArchiveTest, SameSiteAsRunsOneAfterAnother) {
  // 25 issues over three years, written in a shuffled order, some of them in lower case; two tables
  // of the same month (1996-05 and 1996_05) that write the same issue directory; files that are no
  // issue tables.
  std::vector<std::string> stems;
  for (int year = 1995; year <= 1997; ++year) {
    for (int month = 1; month <= 12; month += (year == 1996 ? 1 : 2)) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "%04d-%02d", year, month);
      stems.push_back(stem);
    }
  }
  stems.push_back("1996_05");
  ASSERT_GE(stems.size(), 24u);
  std::vector<std::string> written = stems;
  std::shuffle(written.begin(), written.end(), std::mt19937(7));
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string& stem = written[i];
    std::vector<Ad> ads = AdsOf(stem, static_cast<unsigned>(i));
    // The first of the two tables of one month takes longest: at the same time as the second, its
    // pages would be written last.
    if (stem == "1996-05") ads.resize(3000, ads.front());
    WriteIssue(work / ("archiv/" + stem), ads);
    if (i % 3 == 0) {
      fs::rename(work / ("archiv/" + stem + ".DBF"), work / ("archiv/" + stem + ".dbf"));
      fs::rename(work / ("archiv/" + stem + ".DBT"), work / ("archiv/" + stem + ".dbt"));
    }
  }
  WriteFile(work / "archiv/liesmich.txt", "keine Tabelle");
  WriteFile(work / "archiv/RUBRIK.DBF", CategoryTable(Categories));
  fs::create_directories(work.Path() / "archiv/stamm");

  std::vector<std::string> chronological = stems;
  std::sort(chronological.begin(), chronological.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, 4) + a.substr(5) + a < b.substr(0, 4) + b.substr(5) + b;
  });
  const auto expected = OneAfterAnother(chronological, {"1"});

  RunResult result = RunProgram(work.Path(), {"--all", "--jobs", "8", "--output", "site", "stamm", "archiv", "1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tree(work.Path() / "site"), expected);

  // Piped: one line per issue, then the files skipped and the total.
  std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), stems.size() + 2);
  std::vector<std::string> issueLines(lines.begin(), lines.end() - 2);
  std::sort(issueLines.begin(), issueLines.end());
  EXPECT_EQ(issueLines.front().substr(0, 9), "1995-01: ");
  EXPECT_NE(issueLines.front().find(" Anzeigen umgewandelt"), std::string::npos);
  EXPECT_EQ(lines[lines.size() - 2], "\u00DCbersprungen, keine Ausgabentabelle: RUBRIK.DBF, liesmich.txt");
  EXPECT_EQ(lines.back().substr(0, 31), "25 von 25 Ausgaben umgewandelt,");
}

// A modern archive run leaves the site that modern runs of its issues one after another leave, search
// index included: built once at its end, it is the same build as the one the last single run made.
TEST_F(ArchiveTest, ModernSiteWithItsSearchAsRunsOneAfterAnother) {
  const std::vector<std::string> stems = {"1996-12", "1997-01", "1997-02"};
  for (std::size_t i = 0; i < stems.size(); ++i) WriteIssue(work / ("archiv/" + stems[i]), AdsOf(stems[i], 3 + i));
  // The search index differs in its segments: runs one after another add one each, the archive run
  // makes one of all issues. The pages and the word files are the same.
  auto withoutIndex = [](std::vector<std::pair<std::string, std::string>> tree) {
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("suche"); });
    return tree;
  };
  const auto expected = withoutIndex(OneAfterAnother(stems, {"--modern"}));
  RunResult result = RunProgram(work.Path(), {"--all", "--modern", "--jobs", "3", "--output", "site", "stamm", "archiv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(withoutIndex(Tree(work.Path() / "site")), expected);
  const std::string head = ReadFile(work / "site/suche/index.json");
  for (const char* issue : {"\"1996_12\"", "\"1997_01\"", "\"1997_02\""}) {
    EXPECT_NE(head.find(issue), std::string::npos) << issue << head;
  }
  EXPECT_TRUE(fs::exists(work / "site/.kleinweb/suche/1997_02.dat"));
  EXPECT_TRUE(TemporaryFiles(work.Path() / "site").empty());
}

// An archive converted into its own directory: on the next runs the files of the site beside the
// issues (overview pages, lock file, images, help page, the modern site's files) are not listed as
// skipped; the archive's other files are.
TEST_F(ArchiveTest, SiteInTheArchiveDirectoryIsNotListedAsSkipped) {
  WriteIssue(work / "archiv/1997-01", AdsOf("1997-01", 1));
  WriteIssue(work / "archiv/1997-02", AdsOf("1997-02", 2));
  WriteFile(work / "archiv/liesmich.txt", "keine Tabelle");
  const std::vector<std::string> classic = {"--all", "--output", "archiv", "stamm", "archiv"};
  std::vector<std::string> modern = classic;
  modern.insert(modern.begin(), "--modern");
  for (const auto& args : {classic, modern, classic}) {
    RunResult result = RunProgram(work.Path(), args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[lines.size() - 2], "\u00DCbersprungen, keine Ausgabentabelle: liesmich.txt") << result.out;
  }
  EXPECT_TRUE(fs::exists(work / "archiv/bku.htm"));
  EXPECT_TRUE(fs::exists(work / "archiv/index.html"));
}

// Tables reached by links are issues as a single run takes them: a link to a table converts, a link
// that leads nowhere fails with its run's message.
TEST_F(ArchiveTest, LinkedTables) {
  WriteIssue(work / "elsewhere/1997-01", AdsOf("1997-01", 1));
  fs::create_directories(work / "archiv");
  fs::create_symlink(work / "elsewhere/1997-01.DBF", work / "archiv/1997-01.DBF");
  fs::create_symlink(work / "elsewhere/1997-01.DBT", work / "archiv/1997-01.DBT");
  fs::create_symlink(work / "elsewhere/fehlt.DBF", work / "archiv/1997-02.DBF");
  const auto expected = OneAfterAnother({"1997-01"});
  RunResult result = RunProgram(work.Path(), {"--all", "--output", "site", "stamm", "archiv"});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.out.find("1997-01: "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("  1997-02: "), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("\u00DCbersprungen"), std::string::npos) << result.out;
  EXPECT_EQ(Tree(work.Path() / "site"), expected);
}

// Control bytes in the names of an archive's files reach the lines as \xNN, never raw.
TEST_F(ArchiveTest, ControlBytesInFileNamesAreShownAsHex) {
  WriteIssue(work / "archiv/1997-01", AdsOf("1997-01", 1));
  WriteFile(work / "archiv/\x1b[2Jnotiz.txt", "no table");
  RunResult result = RunProgram(work.Path(), {"--all", "--output", "site", "stamm", "archiv"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\\x1B[2Jnotiz.txt"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
}

TEST_F(ArchiveTest, FailingIssueInTheMiddle) {
  const std::vector<std::string> stems = {"1997-01", "1997-02", "1997-03", "1997-04", "1997-05"};
  for (std::size_t i = 0; i < stems.size(); ++i) {
    WriteIssue(work / ("archiv/" + stems[i]), AdsOf(stems[i], static_cast<unsigned>(i)));
  }
  WriteIssue(work / "archiv/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  std::string damaged = ReadFile(work / "archiv/1997-03.DBF");
  damaged.resize(damaged.size() - 100);  // fewer records than its header claims
  WriteFile(work / "archiv/1997-03.DBF", damaged);

  const auto expected = OneAfterAnother({"1997-01", "1997-02", "1997-04", "1997-05"});
  RunResult result = RunProgram(work.Path(), {"--all", "--jobs", "2", "--output", "site", "stamm", "archiv"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(Tree(work.Path() / "site"), expected);
  const std::vector<std::string> errors = Lines(result.err);
  ASSERT_EQ(errors.size(), 2u) << result.err;
  EXPECT_EQ(errors[0], "kleinweb: 1 von 5 Ausgaben ist fehlgeschlagen:");
  const std::string named = "  1997-03: Die Ausgabentabelle \u201Earchiv/1997-03.DBF\u201C ist besch\u00E4digt";
  EXPECT_EQ(errors[1].substr(0, named.size()), named);
  EXPECT_NE(result.out.find("1997-03: fehlgeschlagen\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("1997-02: 1 Anzeige umgewandelt\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("4 von 5 Ausgaben umgewandelt"), std::string::npos) << result.out;
}

// The summary lists the failed issues in the archive's order, whichever run ended first: here the
// first issue fails at the end of a long walk (its last memo text is cut off), the second at once.
TEST_F(ArchiveTest, FailuresListedInArchiveOrder) {
  std::vector<Ad> ads;
  for (unsigned i = 0; i < 20000; ++i) {
    char number[4];
    std::snprintf(number, sizeof number, "%03u", i % 1000);
    ads.push_back(FullAd(Categories[i % Categories.size()].code, number, "B", "Titel", "Text"));
  }
  WriteIssue(work / "archiv/1997-01", ads);
  const std::string memos = ReadFile(work / "archiv/1997-01.DBT");
  WriteFile(work / "archiv/1997-01.DBT", memos.substr(0, memos.size() - 600));
  WriteIssue(work / "archiv/1997-02", AdsOf("1997-02", 2));
  fs::remove(work / "archiv/1997-02.DBT");
  WriteIssue(work / "archiv/1997-03", AdsOf("1997-03", 3));

  RunResult result = RunProgram(work.Path(), {"--all", "--jobs", "3", "--output", "site", "stamm", "archiv"});
  EXPECT_EQ(result.exitCode, 2);
  std::vector<std::string> named;
  for (const std::string& line : Lines(result.err)) {
    if (line.rfind("  ", 0) == 0) named.push_back(line.substr(2, 7));
  }
  ASSERT_FALSE(named.empty()) << result.err;
  EXPECT_EQ(named.front(), "1997-01") << result.err;
  EXPECT_EQ(named.back(), "1997-02") << result.err;
}

// The process whose temporary index is `name` (TEMP<pid>.NDX or TEMP<pid>_<n>.NDX), 0 for another name.
pid_t RunOfIndex(const std::string& name) {
  pid_t pid = 0;
  for (std::size_t i = 4; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) pid = pid * 10 + (name[i] - '0');
  return pid;
}

// A line of /proc/<pid>/status ("State:", "ShdPnd:", ...) without its name, empty when missing.
std::string StatusField(pid_t pid, const std::string& field) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + field);
  if (at == std::string::npos) return {};
  const std::size_t start = at + 1 + field.size();
  return status.substr(start, status.find('\n', start) - start);
}

bool IsStopped(pid_t pid) { return StatusField(pid, "State:").find('T') != std::string::npos; }

// Whether `signo` waits to be delivered to the process (sent to it while it is stopped).
bool SignalPending(pid_t pid, int signo) {
  const std::string mask = StatusField(pid, "ShdPnd:");
  if (mask.empty()) return false;
  return (std::stoull(mask, nullptr, 16) >> (signo - 1)) & 1u;
}

// Three issues, the second one of several pages; the archive run is the program with a hold
// (support/held_run.h), and the second issue's run holds itself in its walk, before its second page.
class StoppedArchiveTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    WriteIssue(work / "archiv/1997-01", AdsOf("1997-01", 1));
    // Small ads without memo texts, more than one page holds.
    WriteLongIssue(work / "archiv/1997-02", "1997-02", 2000);
    WriteIssue(work / "archiv/1997-03", AdsOf("1997-03", 3));
    const auto afterFirst = OneAfterAnother({"1997-01"});
    const auto overview = std::find_if(afterFirst.begin(), afterFirst.end(),
                                       [](const auto& file) { return file.first == "bku.htm"; });
    ASSERT_NE(overview, afterFirst.end());
    overviewAfterFirst = overview->second;
  }

  // The first issue is in the overview page and the second issue's run has made its temporary index.
  bool SecondIssueInProgress() const {
    return fs::exists(site / "bku.htm") && !TemporaryIndexes(site).empty();
  }

  // The second issue's run once it stands at its hold, 0 before.
  pid_t HeldIssueRun() const {
    if (!SecondIssueInProgress()) return 0;
    const pid_t run = RunOfIndex(TemporaryIndexes(site).front());
    return run > 0 && IsStopped(run) ? run : 0;
  }

  // What a stopped archive run leaves: no temporary file, the overview page of the first issue, no
  // page of the stopped one, the third one never started.
  void ExpectStoppedCleanly() const {
    EXPECT_TRUE(TemporaryFiles(site).empty()) << testing::PrintToString(TemporaryFiles(site));
    EXPECT_EQ(ReadFile((site / "bku.htm").string()), overviewAfterFirst) << "bku.htm: the first issue";
    EXPECT_FALSE(fs::exists(site / "1997_03"));
    if (fs::exists(site / "1997_02")) {
      EXPECT_TRUE(Entries(site / "1997_02").empty()) << testing::PrintToString(Entries(site / "1997_02"));
    }
  }

  const std::vector<std::string> args = {"--all", "--jobs", "1", "--output", "site", "stamm", "archiv"};
  // Only the second issue has a second page.
  const std::vector<std::string> heldArchiveRun = HeldCommand(BeforeSecondAdPage);
  const fs::path site = work.Path() / "site";
  std::string overviewAfterFirst;
};

// A stop signal to the archive run reaches the issue in progress, which removes its temporary files;
// no further issue is started, and the overview page is the one of the issues converted before. A
// broken pipe concerns the archive run's output only: the runs are asked to terminate. A run the stop
// ended has not failed; it is listed as not converted.
TEST_F(StoppedArchiveTest, StopSignalToTheArchiveRun) {
  struct Case {
    int signo;
    int handedOn;
  };
  for (const Case c : {Case{SIGINT, SIGINT}, Case{SIGTERM, SIGTERM}, Case{SIGPIPE, SIGTERM}}) {
    const int signo = c.signo;
    SCOPED_TRACE(signo);
    fs::remove_all(site);
    WorkDir capture;
    pid_t pid = StartCommand(heldArchiveRun, work.Path(), args, capture.Path());
    // The issue's run holds itself inside its walk until the signal the archive run hands on waits for
    // it: then it meets the signal before any further step, however fast it would otherwise finish.
    pid_t issueRun = 0;
    ASSERT_TRUE(WaitUntil([&] { return (issueRun = HeldIssueRun()) > 0; }))
        << "the second issue's run never reached its hold";
    ASSERT_TRUE(SecondIssueInProgress()) << "the issue's run left its walk before it was held";
    kill(pid, signo);
    const bool handedOn = WaitUntil([issueRun, c] { return SignalPending(issueRun, c.handedOn); });
    kill(issueRun, SIGCONT);
    ASSERT_TRUE(handedOn) << "the archive run did not hand the signal on";
    RunResult result = WaitProgram(pid, capture.Path());
    EXPECT_EQ(result.exitCode, 128 + signo) << "signal " << result.signal << "\n" << result.err;
    ExpectStoppedCleanly();
    EXPECT_NE(result.err.find("Abgebrochen; nicht umgewandelt: 1997-02, 1997-03."), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("fehlgeschlagen"), std::string::npos) << result.err;
  }
}

// A run of the archive whose parent is `parent` once it stands stopped at its hold, 0 before.
pid_t StoppedRunOf(pid_t parent) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (StatusField(pid, "PPid:").find(std::to_string(parent)) != std::string::npos && IsStopped(pid)) return pid;
  }
  return 0;
}

// SIGINT to the whole process group of a modern archive run (Ctrl-C) while the second issue's run puts
// its pages in their places: that run ends its commit first, and the archive run builds the search
// index before it stops, so that the index is the one of the pages published: the site equals the one
// an archive run of the two issues makes without the signal.
TEST_F(StoppedArchiveTest, InterruptedModernArchiveIndexesWhatItPublished) {
  const std::vector<std::string> modern = {"--all", "--modern", "--jobs", "1", "--output", "site", "stamm", "archiv"};
  fs::create_directories(work / "zwei");
  for (const char* file : {"1997-01.DBF", "1997-01.DBT", "1997-02.DBF", "1997-02.DBT"}) {
    fs::copy_file(work / (std::string("archiv/") + file), work / (std::string("zwei/") + file));
  }
  std::vector<std::string> reference = modern;
  reference[5] = "referenz";
  reference.back() = "zwei";
  ASSERT_EQ(RunProgram(work.Path(), reference).exitCode, 0);
  const auto expected = Tree(work.Path() / "referenz");

  WorkDir capture;
  pid_t pid = StartCommand(HeldCommand("1997_02/*.html", "rename"), work.Path(), modern, capture.Path());
  pid_t issueRun = 0;
  ASSERT_TRUE(WaitUntil([&] { return (issueRun = StoppedRunOf(pid)) > 0; }))
      << "the second issue's run never reached its hold";
  kill(-pid, SIGINT);  // the archive run leads its own process group
  ASSERT_TRUE(WaitUntil([&] { return SignalPending(issueRun, SIGINT); }));
  kill(issueRun, SIGCONT);
  RunResult result = WaitProgram(pid, capture.Path());
  EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
  EXPECT_FALSE(fs::exists(site / "1997_03"));
  EXPECT_EQ(Tree(site), expected);
}

// A stop that reaches the second issue's run while it puts its pages in their places waits for the end
// of that commit: the run publishes its issue, ends with the stop's exit code and is counted as
// converted, not among the issues left unconverted; on a terminal or not, whatever signal the archive
// run hands on.
TEST_F(StoppedArchiveTest, RunStoppedInItsCommitCountsAsConverted) {
  for (const int signo : {SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(signo);
    fs::remove_all(site);
    WorkDir capture;
    pid_t pid = StartCommand(HeldCommand("1997_02/*.htm", "rename"), work.Path(), args, capture.Path());
    pid_t issueRun = 0;
    ASSERT_TRUE(WaitUntil([&] { return (issueRun = StoppedRunOf(pid)) > 0; }))
        << "the second issue's run never reached its hold";
    kill(pid, signo);
    const bool handedOn = WaitUntil([issueRun] { return SignalPending(issueRun, SIGTERM); });
    kill(issueRun, SIGCONT);
    ASSERT_TRUE(handedOn) << "the archive run did not hand the stop on";
    RunResult result = WaitProgram(pid, capture.Path());
    EXPECT_EQ(result.exitCode, 128 + signo) << result.err;
    EXPECT_TRUE(TemporaryFiles(site).empty()) << testing::PrintToString(TemporaryFiles(site));
    EXPECT_NE(ReadFile((site / "bku.htm").string()).find("1997_02/"), std::string::npos)
        << "bku.htm: the second issue";
    EXPECT_FALSE(fs::exists(site / "1997_03"));
    EXPECT_NE(result.err.find("Abgebrochen; nicht umgewandelt: 1997-03."), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("fehlgeschlagen"), std::string::npos) << result.err;
  }
}

// Ctrl-C on the terminal interrupts the archive run and its runs at once.
TEST_F(StoppedArchiveTest, CtrlCOnTheTerminal) {
  std::string output;
  pid_t issueRun = 0;
  bool interrupted = false;
  const int exitCode = RunOnTerminal(
      work.Path(), args, output, [&] { return (issueRun = HeldIssueRun()) > 0; },
      [&] {
        // The held run goes on once the interrupt waits for it.
        interrupted = WaitUntil([&] { return SignalPending(issueRun, SIGINT); });
        kill(issueRun, SIGCONT);
      },
      heldArchiveRun);
  EXPECT_TRUE(interrupted) << "Ctrl-C did not reach the second issue's run";
  EXPECT_EQ(exitCode, 128 + SIGINT);
  ExpectStoppedCleanly();
  EXPECT_NE(output.find("Abgebrochen; nicht umgewandelt: 1997-02, 1997-03."), std::string::npos);
}

// A tmux server of the test's own (its own socket, no configuration), whose one window runs a command
// and, once the command has ended, notes its exit code in the file `ended` and keeps what it showed.
class TmuxWindow {
 public:
  TmuxWindow(const fs::path& dir, const std::vector<std::string>& command, int columns, int rows)
      : socket_("kleinweb-test-" + std::to_string(getpid())), ended_(dir / "ended") {
    std::string words = "cd " + Quote(dir.string()) + " && env -u NO_COLOR";
    for (const std::string& word : command) words += " " + Quote(word);
    words += "; echo $? >" + Quote(ended_.string()) + "; exec sleep 3600";
    started_ = Run("-f /dev/null new-session -d -s archive -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " " + Quote(words)) == "";
  }
  ~TmuxWindow() { Run("kill-server"); }

  bool Started() const { return started_; }
  // What the window shows, one line per row; with `colours`, with the sequences of its colours.
  std::string Capture(bool colours = false) {
    return Run(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t archive");
  }
  bool CommandEnded() const { return fs::exists(ended_); }

 private:
  static std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string Run(const std::string& arguments) {
    const std::string command = "tmux -L " + socket_ + " " + arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      pclose(pipe);
    }
    return output;
  }

  std::string socket_;
  fs::path ended_;
  bool started_ = false;
};

bool TmuxInstalled() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The archive screen in a tmux window larger than 80 x 25, while the second issue's run stands in its
// walk and after the end: the time so far, the rate and the time left, the share of the issue in work,
// the ads with their groups of digits; and after the run no colours but the banner's.
TEST_F(StoppedArchiveTest, ScreenFiguresInATmuxWindow) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  std::vector<std::string> command = heldArchiveRun;
  command.insert(command.end(), args.begin(), args.end());
  TmuxWindow window(work.Path(), command, 100, 30);
  ASSERT_TRUE(window.Started());
  const std::regex times(R"(\nLaufzeit \d+:\d\d:\d\d, [\d.]+ Anzeigen/s, noch etwa \d+:\d\d:\d\d *\n)");
  const std::regex share(R"(\n1997-02 +([1-9]\d?)% *\n)");
  std::string held;
  // The run holds itself before its second page, having reported its first; the screen shows the
  // rate once a second has passed.
  const bool shown = WaitUntil([&] {
    held = window.Capture();
    return std::regex_search(held, times) && std::regex_search(held, share);
  });
  pid_t issueRun = HeldIssueRun();
  if (issueRun > 0) kill(issueRun, SIGCONT);
  ASSERT_TRUE(shown) << held;
  const std::vector<std::string> heldRows = Lines(held);
  ASSERT_GE(heldRows.size(), 8u) << held;
  EXPECT_EQ(heldRows[2], "1 von 3 Ausgaben fertig") << held;
  EXPECT_EQ(heldRows[6], "In Arbeit:") << held;

  ASSERT_TRUE(WaitUntil([&] { return window.CommandEnded(); })) << window.Capture();
  const std::string end = window.Capture();
  const std::vector<std::string> rows = Lines(end);
  ASSERT_GE(rows.size(), 6u) << end;
  EXPECT_EQ(rows[2], "3 von 3 Ausgaben fertig") << end;
  const std::int64_t ads = static_cast<std::int64_t>(AdsOf("1997-01", 1).size() + 2000 + AdsOf("1997-03", 3).size());
  EXPECT_EQ(rows[3], std::to_string(ads / 1000) + "." + std::to_string(ads % 1000 + 1000).substr(1) +
                         " Anzeigen umgewandelt")
      << end;
  EXPECT_TRUE(std::regex_match(rows[5], std::regex(R"(Laufzeit \d+:\d\d:\d\d(, [\d.]+ Anzeigen/s)?)"))) << end;
  // Below the banner nothing keeps a background colour: the screen's colours ended with the run.
  const std::vector<std::string> coloured = Lines(window.Capture(true));
  for (std::size_t row = 1; row < coloured.size(); ++row) {
    EXPECT_FALSE(std::regex_search(coloured[row], std::regex(R"(\x1b\[[0-9;]*(4[0-7]|10[0-7])[;m])"))) << row;
  }
}

TEST_F(ArchiveTest, ArchivesThatCannotBeConverted) {
  RunResult missing = RunProgram(work.Path(), {"--all", "stamm", "fehlt"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("Das Archivverzeichnis \u201Efehlt\u201C kann nicht gelesen werden"), std::string::npos)
      << missing.err;
  WriteFile(work / "leer/notiz.txt", "");
  WriteFile(work / "leer/97-01.DBF", "");  // too short a name for a year and a month behind "leer/"
  RunResult empty = RunProgram(work.Path(), {"--all", "stamm", "leer"});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_NE(empty.err.find("steht keine Ausgabentabelle"), std::string::npos) << empty.err;
  EXPECT_EQ(Entries(work.Path()), (std::vector<std::string>{"leer", "leer/97-01.DBF", "leer/notiz.txt", "stamm",
                                                            "stamm/RUBRIK.DBF"}));
}

TEST_F(ArchiveTest, ScreenOnATerminal) {
  WriteIssue(work / "archiv/1997-01", AdsOf("1997-01", 1));
  WriteIssue(work / "archiv/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  WriteIssue(work / "archiv/1997-03", {FullAd("0203", "001", "B", "Titel", "Text")});
  std::string damaged = ReadFile(work / "archiv/1997-03.DBF");
  WriteFile(work / "archiv/1997-03.DBF", damaged.substr(0, damaged.size() - 50));
  const std::size_t firstAds = AdsOf("1997-01", 1).size();
  std::string output;
  EXPECT_EQ(RunOnTerminal(work.Path(), {"--all", "--output", "site", "stamm", "archiv"}, output), 2);
  ReplayedScreen screen;
  screen.Replay(output);
  EXPECT_EQ(screen.Row(1).substr(0, 9), "KLEINWEB ");
  EXPECT_EQ(screen.Row(3), "3 von 3 Ausgaben fertig");
  EXPECT_EQ(screen.Row(4), std::to_string(firstAds + 1) + " Anzeigen umgewandelt");
  EXPECT_EQ(screen.Row(5), "1 fehlgeschlagen");
  EXPECT_EQ(screen.Row(7), "");
  // The summary stands below the screen.
  EXPECT_NE(output.find("1 von 3 Ausgaben ist fehlgeschlagen:"), std::string::npos);
  EXPECT_LT(output.find("Ausgaben fertig"), output.find("1 von 3 Ausgaben ist fehlgeschlagen:"));
}

}  // namespace
}  // namespace kleinweb::conversion_testing

// The command line: the calls refused before anything is done, the options and operands the program
// takes, the page size warning, --quiet and --output.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/command_line.h"
#include "support/conversion_fixture.h"

namespace kleinweb::conversion_testing {
namespace {

// A work directory holding stamm/RUBRIK.DBF and the issue kartex/1997-01 with two ads.
class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
    WriteIssue(work / "kartex/1997-01",
               {FullAd("0203", "001", "B", "Titel", "Text"), FullAd("0203", "002", "S", "Titel", "Text")});
  }
  // What the work directory holds besides the inputs.
  std::vector<std::string> Made() const {
    std::vector<std::string> made;
    for (const std::string& name : Entries(work.Path())) {
      if (name.rfind("stamm", 0) != 0 && name.rfind("kartex", 0) != 0) made.push_back(name);
    }
    return made;
  }
  WorkDir work;
};

TEST_F(CallTest, WrongCallsAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {{}, "Es fehlen das Stammdatenverzeichnis und die Ausgabentabelle."},
      {{"stamm"}, "Es fehlt die Ausgabentabelle."},
      {{"--quiet", "stamm"}, "Es fehlt die Ausgabentabelle."},
      {{"stamm", "kartex/1997-01", "300", "extra"}, "Zu viele Parameter: \u201Eextra\u201C ist einer zu viel."},
      {{"-v", "stamm", "kartex/1997-01"}, "Unbekannte Option \u201E-v\u201C."},
      {{"stamm", "kartex/1997-01", "--verbose"}, "Unbekannte Option \u201E--verbose\u201C."},
      {{"--quiet=yes", "stamm", "kartex/1997-01"}, "Die Option --quiet erwartet keinen Wert."},
      {{"stamm", "kartex/1997-01", "--output"}, "Der Option --output fehlt ihr Wert."},
      {{"--output=", "stamm", "kartex/1997-01"}, "Die Option --output braucht ein Verzeichnis."},
      {{"--jobs", "4", "stamm", "kartex/1997-01"}, "Die Option --jobs gilt nur zusammen mit --all."},
      {{"--all", "--jobs", "0", "stamm", "kartex"}, "Die Option --jobs braucht eine ganze Zahl ab 1, nicht \u201E0\u201C."},
      {{"--all", "--jobs=2x", "stamm", "kartex"}, "Die Option --jobs braucht eine ganze Zahl ab 1, nicht \u201E2x\u201C."},
      {{"--all", "stamm"}, "Es fehlt das Archivverzeichnis."},
      {{"--all=1", "stamm", "kartex"}, "Die Option --all erwartet keinen Wert."},
      // An option's value is taken as it stands, even when it looks like an option.
      {{"--output", "--quiet", "stamm"}, "Es fehlt die Ausgabentabelle."},
      // The short forms are read as their long forms; a value stands behind them or in the next word.
      {{"-o", "", "stamm", "kartex/1997-01"}, "Die Option --output braucht ein Verzeichnis."},
      {{"stamm", "kartex/1997-01", "-o"}, "Der Option --output fehlt ihr Wert."},
      {{"-j", "4", "stamm", "kartex/1997-01"}, "Die Option --jobs gilt nur zusammen mit --all."},
      {{"--all", "-j0", "stamm", "kartex"}, "Die Option --jobs braucht eine ganze Zahl ab 1, nicht \u201E0\u201C."},
      {{"-qv", "stamm", "kartex/1997-01"}, "Unbekannte Option \u201E-qv\u201C."},
      {{"-x", "stamm", "kartex/1997-01"}, "Unbekannte Option \u201E-x\u201C."},
      {{"--help=ja", "stamm", "kartex/1997-01"}, "Die Option --help erwartet keinen Wert."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult result = RunProgram(work.Path(), c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "kleinweb: " + c.problem + " Hilfe: kleinweb --help\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Made().empty()) << testing::PrintToString(Made());
  }
}

// A page size that is no page size still puts every ad on a page of its own, and says why.
TEST_F(CallTest, PageSizeThatIsNoPageSize) {
  const std::string noNumber = " ist keine ganze Zahl";
  const std::string negative = " ist negativ";
  const std::string tooLarge = " ist zu gro\u00DF (h\u00F6chstens 2147483647)";
  struct Case {
    std::string pageKb;
    std::string said;  // what the warning says of it; empty: no warning
    bool pagePerAd;
  };
  const std::vector<Case> cases = {
      {"300KB", noNumber, true},
      {"abc", noNumber, true},
      {"", noNumber, true},
      {"1.5", noNumber, true},
      {"$", noNumber, true},
      {"300", "", false},
      {" 16", "", false},
      {"$12C", "", false},
      {"0", "", true},
      {"-0", "", true},
      {"-5", negative, true},
      {"-99999999999999999999", negative, true},
      {"99999999999999999999", tooLarge, true},
      {"2147483648", tooLarge, true},
      {"$100000000", tooLarge, true},
      {"2147483647", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.pageKb + "\"");
    const fs::path site = work.Path() / "site";
    fs::remove_all(site);
    fs::create_directories(site);
    RunResult result = RunProgram(site, {"../stamm", "../kartex/1997-01", c.pageKb});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string warning = "kleinweb: Warnung: Die Seitengr\u00F6\u00DFe \u201E" + c.pageKb + "\u201C" + c.said +
                                "; jede Anzeige kommt auf eine eigene Seite.\n";
    EXPECT_EQ(result.err, c.said.empty() ? "" : warning);
    EXPECT_EQ(fs::exists(site / "1997_01/2.htm"), c.pagePerAd);
    EXPECT_EQ(ReadPageSize(c.pageKb) == PageSizeReading::PageSize, c.said.empty());
  }
}

// An issue named with its table's extension, as a shell completes it, is the issue without it.
TEST_F(CallTest, IssueWithItsTableExtension) {
  fs::rename(work.Path() / "kartex/1997-01.DBF", work.Path() / "kartex/1997-01.dbf");
  for (const std::string issue : {"kartex/1997-01.DBF", "kartex/1997-01.dbf", "kartex/1997-01.Dbf"}) {
    SCOPED_TRACE(issue);
    const fs::path site = work.Path() / "site";
    fs::remove_all(site);
    fs::create_directories(site);
    RunResult result = RunProgram(site, {"-q", "../stamm", "../" + issue});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(site / "1997_01/1.htm"));
  }
}

TEST_F(CallTest, DoubleDashEndsTheOptions) {
  fs::create_directories(work.Path() / "site");
  WriteFile(work / "-stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  RunResult result = RunProgram(work.Path() / "site", {"--quiet", "--", "../-stamm", "../kartex/1997-01"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  result = RunProgram(work.Path(), {"--", "--quiet", "kartex/1997-01"});
  EXPECT_EQ(result.exitCode, 2);  // --quiet is the master directory here, which does not exist
  EXPECT_NE(result.err.find("--quiet/RUBRIK.DBF"), std::string::npos) << result.err;
}

TEST_F(CallTest, QuietShowsOnlyErrors) {
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  RunResult result = RunProgram(site, {"../stamm", "--quiet", "../kartex/1997-01"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(site / "1997_01/1.htm"));

  result = RunProgram(site, {"--quiet", "../stamm", "../kartex/1996-12"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("1996-12.DBF"), std::string::npos) << result.err;
}

TEST_F(CallTest, OutputDirectory) {
  // Created with the directories above it; the inputs are still found from the current directory.
  RunResult result = RunProgram(work.Path(), {"--output", "site/2024", "stamm", "kartex\\1997-01"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(work.Path() / "site/2024/bku.htm"));
  EXPECT_TRUE(fs::exists(work.Path() / "site/2024/1997_01/inhalt.htm"));
  EXPECT_TRUE(TemporaryIndexes(work.Path() / "site/2024").empty());
  EXPECT_TRUE(TemporaryIndexes(work.Path()).empty());
  // The same pages as a run in that directory itself.
  const fs::path plain = work.Path() / "plain";
  fs::create_directories(plain);
  ASSERT_EQ(RunProgram(plain, {"../stamm", "../kartex/1997-01"}).exitCode, 0);
  for (const std::string name : {"bku.htm", "1997_01/il.htm", "1997_01/ir.htm", "1997_01/1.htm"}) {
    EXPECT_EQ(ReadFile((work.Path() / "site/2024" / name).string()), ReadFile((plain / name).string())) << name;
  }

  // An existing directory is written into; "=" gives the value as well.
  WriteIssue(work / "kartex/1997-02", {FullAd("0203", "001", "B", "Titel", "Text")});
  result = RunProgram(work.Path(), {"stamm", "kartex/1997-02", "--output=site/2024"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(work.Path() / "site/2024/1997_02/1.htm"));

  // A file in the way: refused with the directory named, before anything is made.
  WriteFile(work / "taken", "a file");
  result = RunProgram(work.Path(), {"--output", "taken/site", "stamm", "kartex/1997-01"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("Das Ausgabeverzeichnis \u201Etaken/site\u201C"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(work / "taken"), "a file");
  // A run refused for its inputs does not create the directory.
  result = RunProgram(work.Path(), {"--output", "never", "stamm", "kartex/1996-12"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_FALSE(fs::exists(work.Path() / "never"));
}

// Where options may stand, and which of them an archive run hands on to each issue's run.
TEST(CommandLineParse, OptionsAndOperands) {
  CommandLine line = ParseCommandLine({"a", "--output", "x", "b", "--quiet", "-7"});
  EXPECT_EQ(line.request, Request::Convert);
  EXPECT_EQ(line.masterDir, "a");
  EXPECT_EQ(line.issue, "b");
  EXPECT_EQ(line.pageKb, "-7");
  EXPECT_EQ(line.outputDir, "x");
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.perIssueOptions, (std::vector<std::string>{"--output", "x"}));

  line = ParseCommandLine({"a", "b", "1 0 KB"});
  EXPECT_EQ(line.PageKbForRuns(), "0");
  line = ParseCommandLine({"a", "b", "16"});
  EXPECT_EQ(line.PageKbForRuns(), "16");
  EXPECT_TRUE(line.warnings.empty());
  // The short forms set what their long forms set, and are handed on as the long forms.
  line = ParseCommandLine({"-osite", "-j", "3", "-q", "--all", "a", "b.DBF"});
  EXPECT_EQ(line.request, Request::Archive);
  EXPECT_EQ(line.outputDir, "site");
  EXPECT_EQ(line.jobs, 3);
  EXPECT_TRUE(line.quiet);
  EXPECT_EQ(line.issue, "b.DBF");
  EXPECT_EQ(line.perIssueOptions, (std::vector<std::string>{"--output", "site"}));
  EXPECT_EQ(ParseCommandLine({"a", "b.dbf"}).issue, "b");
  EXPECT_EQ(ParseCommandLine({"a", ".dbf"}).issue, ".dbf");
  line = ParseCommandLine({"a", "b", "-5"});
  EXPECT_EQ(line.PageKbForRuns(), "0");
  EXPECT_EQ(line.warnings.size(), 1u);
  // After "--" a --help is an operand like any other word.
  EXPECT_EQ(ParseCommandLine({"--", "--help", "b"}).request, Request::Convert);
  EXPECT_EQ(ParseCommandLine({"a", "b", "--version"}).request, Request::Version);
  EXPECT_EQ(ParseCommandLine({"-", "b"}).masterDir, "-");
}

}  // namespace
}  // namespace kleinweb::conversion_testing

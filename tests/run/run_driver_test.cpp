// The program's command line, its screen, the runs it refuses before creating anything, and its end on
// a terminating signal.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <utility>
#include <string>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "run/command_line.h"
#include "run/run_driver.h"
#include "site/classic/site_assets.h"
#include "support/conversion_arguments.h"
#include "support/conversion_fixture.h"
#include "support/held_run.h"
#include "support/terminal_replay.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb::conversion_testing {
namespace {

// The usage screen's rows, from row 3.
const std::vector<std::pair<int, std::string>> UsageRows = {
    {3, "Aufruf: KLEINWEB [Verzeichnis d. Kartex Stammdaten] [Zu konvertierende Datei"},
    {4, "        ohne .dbf] [Gr\u00F6\u00DFe der Ausgabedateien in KB (optional)]"},
    {6, "Beispiel: kleinweb kartex/stamm kartex/1997-01"},
    {8, "Infos zum Programm sowie Erkl\u00E4rung der Parameter sind in der Datei KLEINWEB.HTM"},
    {9, "enthalten."},
    {11, "Ein ganzes Archiv: kleinweb --all [Stammdaten] [Verzeichnis der Ausgaben] [KB]"},
    {12, "Optionen: -o, --output VERZ  die Website in VERZ statt im aktuellen Verzeichnis"},
    {13, "          -j, --jobs N       bis zu N Ausgaben zugleich (mit --all)"},
    {14, "          -q, --quiet        nur Fehlermeldungen und Warnungen"},
    {15, "              --modern       die moderne Website statt der klassischen Seiten"},
    {16, "              --all          alle Ausgaben eines Archivverzeichnisses"},
    {17, "          -h, --help         zeigt diese Hilfe"},
    {18, "              --version      zeigt Version, Copyright und Lizenz"},
    {19, "              --             Ende der Optionen"},
    {20, "Mehr dazu: man kleinweb"},
};
constexpr int UsageCursorRow = 22;
const std::string BannerStart = "KLEINWEB 0.1 - Der Bastel-Kurier HTML-Konverter - ";

TEST(CommandLine, HelpAndVersion) {
  WorkDir site;
  for (const std::string option : {"--help", "-h"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{option}, std::vector<std::string>{"stamm", option, "--unknown"}}) {
      RunResult help = RunProgram(site.Path(), args);
      EXPECT_EQ(help.exitCode, 0) << option;
      const std::string banner = help.out.substr(0, help.out.find('\n'));
      EXPECT_EQ(banner.substr(0, BannerStart.size()), BannerStart);
      std::string expected = banner + "\n";
      for (const auto& [row, text] : UsageRows) expected += text + "\n";
      EXPECT_EQ(help.out, expected);
      EXPECT_EQ(help.err, "");
    }
  }
  RunResult version = RunProgram(site.Path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out,
            "kleinweb 0.1\n"
            "Copyright (c) 2027 the kleinweb developers\n"
            "Lizenz: MIT, siehe die Datei LICENSE.\n");
  EXPECT_TRUE(Entries(site.Path()).empty());
}

// The example of the usage screen converts, given the tables where it names them.
TEST(CommandLine, UsageExampleWorks) {
  WorkDir site;
  WriteFile(site / "kartex/stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteIssue(site / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", "Text")});
  const std::string example = UsageRows[2].second;
  std::vector<std::string> words;
  std::istringstream split(example.substr(example.find("kleinweb ") + 9));
  for (std::string word; split >> word;) words.push_back(word);
  RunResult result = RunProgram(site.Path(), words);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(site.Path() / "1997_01/1.htm"));
}

// ---- Refused runs ---------------------------------------------------------------------------------

class GuardedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(site);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
    WriteIssue(work / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", "Text")});
    WriteFile((site / "bku.htm").string(), overview);
  }

  // The run ends with exit code 2 and a message naming `named`; the site holds what it held before.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& named,
                     const std::vector<std::string>& before = {"bku.htm"}) {
    RunResult result = RunProgram(site, args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    EXPECT_EQ(Entries(site), before);
    EXPECT_EQ(ReadFile((site / "bku.htm").string()), overview);
  }

  const std::vector<std::string> args = {"..\\stamm", "..\\kartex\\1997-01"};
  WorkDir work;
  fs::path site = work.Path() / "site";
  const std::string overview = "a page that must stay as it is";
};

TEST_F(GuardedRun, MissingOrDamagedTables) {
  struct Case {
    const char* name;
    std::string file;      // relative to the work directory
    bool remove;           // the file is missing
    std::string contents;  // otherwise its bytes
    std::string named;     // the message names this
  };
  std::string truncated = ReadFile(work / "kartex/1997-01.DBF");
  truncated.resize(truncated.size() - 200);  // claims more records than it holds
  // Sound tables without the fields the conversion reads: each the other's, and one field short.
  const std::string categories = ReadFile(work / "stamm/RUBRIK.DBF");
  const std::string issue = ReadFile(work / "kartex/1997-01.DBF");
  tools::DbfWriter withoutArt({{"aktanznr", 'C', 16, 0}, {"MemoText", 'M', 10, 0}, {"Typ", 'C', 1, 0}});
  withoutArt.AddRecord({"1997-01 0203-001", "", "B"});
  tools::DbfWriter withoutName({{"RUBRIK", 'C', 4, 0}, {"Haupt", 'C', 30, 0}, {"Text", 'C', 40, 0}});
  withoutName.AddRecord({"0203", "Hardware", "Drucker"});
  const std::string refusedIssue = "1997-01.DBF\u201C hat nicht den erwarteten Aufbau: Es ";
  const std::string refusedCategories = "RUBRIK.DBF\u201C hat nicht den erwarteten Aufbau: Es ";
  const std::vector<Case> cases = {
      {"missing issue table", "kartex/1997-01.DBF", true, "", "1997-01.DBF"},
      {"issue table shorter than its header", "kartex/1997-01.DBF", false, "\x03\x61\x01", "1997-01.DBF"},
      {"issue table cut short", "kartex/1997-01.DBF", false, truncated, "1997-01.DBF"},
      {"missing category table", "stamm/RUBRIK.DBF", true, "", "RUBRIK.DBF"},
      {"damaged category table", "stamm/RUBRIK.DBF", false, std::string(40, '\0'), "RUBRIK.DBF"},
      {"missing memo file", "kartex/1997-01.DBT", true, "", "1997-01.DBT"},
      {"category table as the issue table", "kartex/1997-01.DBF", false, categories,
       refusedIssue + "fehlen die Felder AktAnzNr, Art und MemoText."},
      // a name found ignoring letter case is there (aktanznr)
      {"issue table without Art", "kartex/1997-01.DBF", false, withoutArt.Bytes(),
       refusedIssue + "fehlt das Feld Art."},
      {"issue table as the category table", "stamm/RUBRIK.DBF", false, issue,
       refusedCategories + "fehlen die Felder Rubrik, Haupt und AnzText."},
      {"category table without AnzText", "stamm/RUBRIK.DBF", false, withoutName.Bytes(),
       refusedCategories + "fehlt das Feld AnzText."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = work / c.file;
    const std::string saved = ReadFile(path);
    if (c.remove) fs::remove(path);
    else WriteFile(path, c.contents);
    ExpectRefused(args, c.named);
    WriteFile(path, saved);
  }
}

// The tables and the memo file must be regular files. A FIFO must not hold the run at its open, and a
// device must not be read as a file that never ends.
TEST_F(GuardedRun, InputsThatAreNoRegularFiles) {
  struct Case {
    const char* name;
    std::string file;  // relative to the work directory
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"issue table is a FIFO", "kartex/1997-01.DBF", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"category table is a FIFO", "stamm/RUBRIK.DBF", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"memo file links to /dev/zero", "kartex/1997-01.DBT", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"memo file is a directory", "kartex/1997-01.DBT", [](const std::string& p) { fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = work / c.file;
    const std::string saved = ReadFile(path);
    fs::remove(path);
    c.make(path);
    ExpectRefused(args, c.file.substr(c.file.find('/') + 1));
    fs::remove(path);
    WriteFile(path, saved);
  }
}

// Where `text` (UTF-8 lines) holds a control character but its line feeds: a byte below 32, 127, a
// code point from U+0080 to U+009F, or a byte 0x80 to 0x9F outside a multi-byte character; npos when
// nowhere.
std::size_t FirstControlCharacter(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n' || (byte >= 32 && byte < 127)) continue;
    if (byte < 0xC2 || byte > 0xF4) return at;
    const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return at;
    at += length - 1;
  }
  return std::string::npos;
}

// Control bytes of a name reach a message as \xNN, never raw onto the reader's terminal: those below
// 32 and 127, the C1 controls as raw bytes (CSI 0x9B), and the C1 controls in UTF-8 (U+009D, OSC).
TEST_F(GuardedRun, ControlBytesInNamesAreShownAsHex) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[2J\x7f\t", "\\x1B[2J\\x7F\\x09"},
      {"\x9b" "2J\xc2\x9d" "0;\xc2\x9b", "\\x9B2J\\xC2\\x9D0;\\xC2\\x9B"},
  };
  for (const auto& [bytes, shown] : cases) {
    SCOPED_TRACE(shown);
    RunResult result = RunProgram(site, {"..\\stamm", "..\\kartex\\" + bytes + "1997-01"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("kartex/" + shown + "1997-01.DBF"), std::string::npos) << result.err;
    EXPECT_EQ(FirstControlCharacter(result.err), std::string::npos) << testing::PrintToString(result.err);
  }
}

TEST_F(GuardedRun, IssueNameWithoutYearAndMonth) {
  // The overview page's entries have a fixed length, so a year or month holding a byte that a page
  // writes as a reference, or an `&`, cannot be listed and is refused as well.
  for (const std::string name : {"01", "..\\kartex\\x-01", "..\\kartex\\ab/c-01", "..\\kartex\\1997-",
                                 "..\\kartex\\19<7-01", "..\\kartex\\1997->1", "..\\kartex\\1\"97-01",
                                 "..\\kartex\\1997-0&"}) {
    SCOPED_TRACE(name);
    ExpectRefused({"..\\stamm", name}, "Jahr und Monat d\u00FCrfen keines der Zeichen ");
  }
}

// A year or month with a control byte would split a line of the overview pages, and one with "#", "?"
// or "%" would make the links built of it point elsewhere: such an issue is refused although its tables
// are there and sound.
TEST_F(GuardedRun, IssueNameThatNoLineOrAddressCanHold) {
  const std::string table = ReadFile(work / "kartex/1997-01.DBF");
  const std::string memo = ReadFile(work / "kartex/1997-01.DBT");
  for (const std::string stem : {"19\n7-01", "1997-0\t", "1997-\x1b" "1",
                                 "199\x7f-01", "19#7-01", "1997-?1", "19%7-01", "1997-0%"}) {
    SCOPED_TRACE(testing::PrintToString(stem));
    WriteFile(work / ("kartex/" + stem + ".DBF"), table);
    WriteFile(work / ("kartex/" + stem + ".DBT"), memo);
    ExpectRefused({"..\\stamm", "..\\kartex\\" + stem}, "& # ? % und kein Steuerzeichen enthalten.");
  }
}

TEST_F(GuardedRun, SomethingElseWhereTheIssueDirectoryGoes) {
  WriteFile((site / "1997_01").string(), "in the way");
  ExpectRefused(args, "1997_01", {"1997_01", "bku.htm"});
  EXPECT_EQ(ReadFile((site / "1997_01").string()), "in the way");
}

TEST_F(GuardedRun, UnwritableDirectories) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(site / "1997_01");
  fs::permissions(site / "1997_01", fs::perms::owner_read | fs::perms::owner_exec);
  ExpectRefused(args, "1997_01", {"1997_01", "bku.htm"});
  fs::permissions(site / "1997_01", fs::perms::owner_all);
  fs::remove(site / "1997_01");

  fs::permissions(site, fs::perms::owner_read | fs::perms::owner_exec);
  RunResult result = RunProgram(site, args);
  fs::permissions(site, fs::perms::owner_all);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(Entries(site), std::vector<std::string>{"bku.htm"});
}

// A run never touches an entry that happens to carry the temporary index's old fixed name.
TEST_F(GuardedRun, PlantedTemporaryIndexNameIsLeftAlone) {
  WriteFile((site / "TEMP.NDX").string(), "not ours");
  fs::remove(site / "bku.htm");
  RunResult result = RunProgram(site, args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ReadFile((site / "TEMP.NDX").string()), "not ours");
  EXPECT_EQ(TemporaryIndexes(site), std::vector<std::string>{"TEMP.NDX"});
}

// A write that fails in the middle of the run does not stop it, but the run ends with exit code 2 and
// names the file (the page under its temporary name); the temporary files are removed, and the pages
// published before and the overview page are not touched.
TEST_F(GuardedRun, FullDiskDuringTheWalk) {
  // A real overview page, and the issue published by an earlier run.
  fs::remove(site / "bku.htm");
  ASSERT_EQ(RunProgram(site, args).exitCode, 0);
  const std::string overviewBefore = ReadFile((site / "bku.htm").string());
  const std::vector<std::string> published = Entries(site / "1997_01");
  std::vector<std::string> pagesBefore;
  for (const std::string& name : published) pagesBefore.push_back(ReadFile((site / "1997_01" / name).string()));

  WriteIssue(work / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", std::string(20000, 'x')),
                                       FullAd("0203", "002", "B", "Titel", "kurz")});
  WorkDir capture;
  RunResult result = WaitProgram(StartProgram(site, args, capture.Path(), 8192), capture.Path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(std::regex_search(result.err, std::regex("\\.kleinweb/ausgaben/1997_01/TEMP[0-9_]+\\.1\\.htm"))) << result.err;
  EXPECT_TRUE(TemporaryIndexes(site).empty());
  EXPECT_EQ(ReadFile((site / "bku.htm").string()), overviewBefore);
  ASSERT_EQ(Entries(site / "1997_01"), published);
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(ReadFile((site / "1997_01" / published[i]).string()), pagesBefore[i]) << published[i];
  }
  EXPECT_EQ(EntriesBesideAssets(site),
            (std::vector<std::string>{".kleinweb", ".kleinweb/aufgeraeumt", ".kleinweb/ausgaben",
                                      ".kleinweb/ausgaben/1997_01", ".kleinweb/ausgaben/1997_01.lck",
                                      ".kleinweb/bku.lck", "1997_01",
                                      "1997_01/1.htm", "1997_01/il.htm", "1997_01/inhalt.htm", "1997_01/ir.htm",
                                      "bku.htm"}));
}

// What an issue's run of an archive run reports on its standard output: with the walk's report, a line
// per whole percent and the last one, then the publication; with the publication's alone, that line
// only, so that an archive run nobody watches is not woken for every percent.
TEST(ArchiveReport, TheWalkIsReportedOnlyWhenAsked) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteIssue(work / "kartex/1997-01", {FullAd("0203", "001", "B", "Titel", "Text"),
                                       FullAd("0203", "002", "B", "Titel", "Text"),
                                       FullAd("0203", "003", "S", "Titel", "Text")});
  struct Case {
    std::string_view option;
    std::string out;
  };
  const Case cases[] = {{ProgressReportOption, "1 3\n2 3\n3 3\nVEROEFFENTLICHT\n"},
                        {PublishedReportOption, "VEROEFFENTLICHT\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(site);
    fs::create_directories(site);
    RunResult result = RunProgram(site, {std::string(c.option), "--quiet", "--", "..\\stamm", "..\\kartex\\1997-01"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Names of the temporary index that are taken already are skipped, whoever holds them, and never
// written to or removed.
TEST(TemporaryIndex, TakenNamesAreSkipped) {
  MemoryFileSystem memory;
  memory.PutFile("stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0}});
  table.AddRecord({"1997-01 0203-001", "B"});
  memory.PutFile("archiv/1997-01.DBF", table.Bytes());
  memory.PutFile("archiv/1997-01.DBT", tools::DbtWriter().Bytes());
  const std::string stem = ".kleinweb/ausgaben/1997_01/TEMP" + std::to_string(getpid());
  const std::vector<std::string> taken = {stem + ".NDX", stem + "_1.NDX"};
  for (const std::string& name : taken) memory.PutFile(name, "someone else's");

  FaultyFileSystem files(memory);
  CapturedTerminal screen(false);
  std::string program = "kleinweb", masterDir = "stamm", issue = "archiv\\1997-01";
  char* argv[] = {program.data(), masterDir.data(), issue.data(), nullptr};
  EXPECT_EQ(RunConversion(3, argv, Environment{files, screen, HostFileSystem()}), 0);

  EXPECT_EQ(files.Count(FaultOp::Create, stem + "_2.NDX"), 1);
  EXPECT_EQ(files.Count(FaultOp::Remove, stem + "_2.NDX"), 1);
  for (const std::string& name : taken) EXPECT_EQ(memory.FileBytes(name), "someone else's") << name;
  std::vector<std::string> indexes;
  for (const std::string& name : memory.FileNames()) {
    if (name.rfind(".kleinweb/ausgaben/1997_01/TEMP", 0) == 0) indexes.push_back(name);
  }
  EXPECT_EQ(indexes, taken);
  EXPECT_TRUE(memory.HasFile("1997_01/1.htm"));
}

// A run reaches its files and its screen only through the environment it is handed: the inputs are
// read from and the site written to the file system given, the images beside bku.htm are copied from
// the installation given, and the screen goes to the terminal given, which gets nothing at all when the
// run is asked to be quiet.
TEST(Environment, TheRunUsesTheFilesAndTheScreenItIsHanded) {
  struct Case {
    const char* name;
    std::vector<std::string> parameters;
    bool screenShown;
  };
  const Case cases[] = {
      {"with its screen", {"stamm", "archiv\\1997-01"}, true},
      {"quiet", {"--quiet", "stamm", "archiv\\1997-01"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    memory.PutFile("stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
    tools::DbfWriter table({{"AktAnzNr", 'C', 16, 0}, {"Art", 'C', 1, 0}, {"MemoText", 'M', 10, 0}});
    table.AddRecord({"1997-01 0203-001", "B"});
    memory.PutFile("archiv/1997-01.DBF", table.Bytes());
    memory.PutFile("archiv/1997-01.DBT", tools::DbtWriter().Bytes());
    MemoryFileSystem installation;
    const std::string assets = AssetSourceDirectories().front();
    for (std::string_view name : ClassicAssetNames) {
      installation.PutFile(assets + "/" + std::string(name), "installed " + std::string(name));
    }
    CapturedTerminal screen(false);
    testing_support::ConversionArguments args(c.parameters);
    EXPECT_EQ(RunConversion(args.Count(), args.Values(), Environment{memory, screen, installation}), 0);
    for (std::string_view name : ClassicAssetNames) {
      EXPECT_EQ(memory.FileBytes(std::string(name)), "installed " + std::string(name));
    }
    EXPECT_TRUE(memory.HasFile("1997_01/1.htm"));
    EXPECT_TRUE(memory.HasFile("1997_01/inhalt.htm"));
    EXPECT_NE(memory.FileBytes("bku.htm").find("1997_01"), std::string::npos);
    if (c.screenShown) {
      EXPECT_EQ(screen.output.rfind(BannerStart, 0), 0u) << screen.output;
      EXPECT_NE(screen.output.find("Konvertiere 1997_01"), std::string::npos) << screen.output;
    } else {
      EXPECT_EQ(screen.output, "");
    }
  }
}

// ---- Signals --------------------------------------------------------------------------------------

// Small ads without memo texts, more than one page holds, so that the walk creates a second page.
void WriteIssueOfSeveralPages(const WorkDir& work) {
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteLongIssue(work / "kartex/1997-01", "1997-01", 2000);
}

// A run stopped by a signal in the middle of its walk removes its temporary index and ends with 128 +
// the signal's number.
TEST(Signals, InterruptedRunRemovesItsIndex) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteIssueOfSeveralPages(work);

  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signo);
    WorkDir capture;
    pid_t pid = StartHeldProgram(site, BeforeSecondAdPage, {"..\\stamm", "..\\kartex\\1997-01"}, capture.Path());
    ASSERT_TRUE(Held(pid));
    ASSERT_FALSE(TemporaryIndexes(site).empty()) << "the run never created its index";
    kill(pid, signo);
    kill(pid, SIGCONT);
    RunResult result = WaitProgram(pid, capture.Path());
    EXPECT_EQ(result.exitCode, 128 + signo) << "signal " << result.signal;
    EXPECT_TRUE(TemporaryIndexes(site).empty());
  }
}

// The reader of the screen output goes away in the middle of the run (`kleinweb ... | head -c 100`):
// the run ends as on a stop signal, with its index removed.
TEST(Signals, ClosedOutputPipeEndsTheRunTidily) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteIssueOfSeveralPages(work);

  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);  // the program holds only the end it writes to
  WorkDir capture;
  pid_t pid = StartHeldProgram(site, BeforeSecondAdPage, {"..\\stamm", "..\\kartex\\1997-01"}, capture.Path(),
                               pipeEnds[1]);
  close(pipeEnds[1]);
  char first[100];
  ASSERT_GT(read(pipeEnds[0], first, sizeof first), 0);
  ASSERT_TRUE(Held(pid));
  ASSERT_FALSE(TemporaryIndexes(site).empty()) << "the run never created its index";
  close(pipeEnds[0]);
  kill(pid, SIGCONT);
  RunResult result = WaitProgram(pid, capture.Path());
  EXPECT_EQ(result.exitCode, 128 + SIGPIPE) << "signal " << result.signal;
  EXPECT_TRUE(TemporaryIndexes(site).empty());
  EXPECT_FALSE(fs::exists(site / "bku.htm"));
  EXPECT_FALSE(fs::exists(site / "1997_01")) << "the issue directory the run made stays";
}

// Under a file size limit whose signal keeps its default action (a shell's `ulimit -f`), a write past
// the limit is a failed write: the run names the file, removes its temporary files, exits with 2 and
// leaves the overview page as it was.
TEST(Signals, FileSizeLimitIsAFailedWrite) {
  struct Case {
    const char* name;
    long limit;
    std::size_t overviewEntries;  // entries of the overview page before the run
    std::string named;            // the message names this file
    int ads = 1;                  // ads of the issue; more than one: each with a memo of 2,000 bytes
  };
  const std::vector<Case> cases = {
      // Room for the message on standard error (a file here), not for the index's first page.
      {"the temporary index cannot grow", 400, 0, "TEMP"},
      {"the overview page outgrows the limit", 50 * 1024, 1200, "bku.htm"},
      // The first ad page grows to 300 KB; the index and the contents frame stay far below the limit.
      {"an ad page outgrows the limit", 150 * 1024, 0, "1.htm", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir work;
    const fs::path site = work.Path() / "site";
    fs::create_directories(site);
    WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
    std::vector<Ad> ads;
    for (int i = 1; i <= c.ads; ++i) {
      const std::string number = std::to_string(1000 + i).substr(1);
      ads.push_back(FullAd("0203", number, "B", "Titel", c.ads == 1 ? "Text" : std::string(2000, 'x')));
    }
    WriteIssue(work / "kartex/1997-01", ads);
    std::string overview;
    if (c.overviewEntries > 0) {
      // A page of many issues of an earlier century, written by runs without the limit.
      WriteIssue(work / "kartex/1900-01", {FullAd("0203", "001", "B", "Titel", "Text")});
      ASSERT_EQ(RunProgram(site, {"..\\stamm", "..\\kartex\\1900-01"}).exitCode, 0);
      overview = ReadFile((site / "bku.htm").string());
      const std::string entry = overview.substr(120, 44);
      std::string entries;
      for (std::size_t i = 1; i < c.overviewEntries; ++i) entries += entry;
      overview.insert(120, entries);
      WriteFile((site / "bku.htm").string(), overview);
      fs::remove_all(site / "1900_01");
    }
    WorkDir capture;
    RunResult result = WaitProgram(
        StartProgram(site, {"..\\stamm", "..\\kartex\\1997-01"}, capture.Path(), c.limit, true), capture.Path());
    EXPECT_EQ(result.exitCode, 2) << "signal " << result.signal;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_TRUE(TemporaryIndexes(site).empty());
    if (c.overviewEntries > 0) {
      // The overview page cannot take the issue: the pages that took their places go back, and the issue
      // is not published.
      EXPECT_EQ(ReadFile((site / "bku.htm").string()), overview);
      EXPECT_EQ(EntriesBesideAssets(site), (std::vector<std::string>{".kleinweb", ".kleinweb/aufgeraeumt",
                                                                     ".kleinweb/ausgaben",
                                                                     ".kleinweb/ausgaben/1900_01",
                                                                     ".kleinweb/ausgaben/1900_01.lck",
                                                                     ".kleinweb/ausgaben/1997_01",
                                                                     ".kleinweb/ausgaben/1997_01.lck", ".kleinweb/bku.lck",
                                                                     "bku.htm"}));
    } else {
      EXPECT_FALSE(fs::exists(site / "bku.htm"));
    }
  }
}

// ---- The screen on a terminal ---------------------------------------------------------------------

TEST(TerminalScreen, RowsOfARun) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  std::vector<Ad> ads;
  for (int i = 1; i <= 250; ++i) {
    char number[4];
    std::snprintf(number, sizeof number, "%03d", i);
    ads.push_back(FullAd("0203", number, "B", "Titel", "Text"));
  }
  WriteIssue(work / "kartex/1997-01", ads);

  // The first run creates the overview page: one more status line.
  struct Expected {
    std::vector<std::string> rows;  // rows 2 onwards
    int cursorRow;
  };
  const std::vector<Expected> runs = {
      {{"Indiziere DBF-Datei", "Konvertiere 1997_01", "Erstelle Inhalts\u00FCbersicht bku.htm",
        "Erg\u00E4nze Inhalts\u00FCbersicht", "250 von 250 bearbeitet (100%)"},
       7},
      {{"Indiziere DBF-Datei", "Konvertiere 1997_01", "Erg\u00E4nze Inhalts\u00FCbersicht",
        "250 von 250 bearbeitet (100%)"},
       6},
  };
  for (const Expected& expected : runs) {
    std::string output;
    ASSERT_EQ(RunOnTerminal(site, {"..\\stamm", "..\\kartex\\1997-01"}, output), 0);
    ReplayedScreen screen;
    screen.Replay(output);
    EXPECT_EQ(screen.Row(1).substr(0, BannerStart.size()), BannerStart);
    for (std::size_t i = 0; i < expected.rows.size(); ++i) {
      EXPECT_EQ(screen.Row(static_cast<int>(i) + 2), expected.rows[i]);
    }
    EXPECT_EQ(screen.Row(static_cast<int>(expected.rows.size()) + 2), "");
    EXPECT_EQ(screen.row, expected.cursorRow);
    EXPECT_EQ(screen.column, 1);
    // The banner is bright white on blue.
    EXPECT_NE(output.find("\x1b[0;97;44m"), std::string::npos);
  }
}

// A terminal whose user asks for no colours, or that takes no control sequences, gets the plain lines a
// pipe gets: not one escape sequence, every status line once, the count in its final state.
TEST(TerminalScreen, NoColourAndDumbTerminalGetPlainLines) {
  WorkDir work;
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteIssue(work / "kartex/1997-01",
             {FullAd("0203", "001", "B", "Titel", "Text"), FullAd("0203", "002", "S", "Titel", "Text")});
  struct Case {
    std::string name;
    TerminalVariables variables;
    bool sequences;
  };
  const std::vector<Case> cases = {
      {"NO_COLOR=1", {{"NO_COLOR", "1"}}, false},
      {"NO_COLOR=0", {{"NO_COLOR", "0"}}, false},  // any value that is not empty
      {"TERM=dumb", {{"TERM", "dumb"}}, false},
      {"TERM unset", {{"TERM", nullptr}}, false},
      {"TERM empty", {{"TERM", ""}}, false},
      {"NO_COLOR empty", {{"NO_COLOR", ""}}, true},
      {"TERM=xterm", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    ASSERT_EQ(RunOnTerminal(site, {"..\\stamm", "..\\kartex\\1997-01"}, output, {}, {}, {KLEINWEB_BINARY},
                            c.variables),
              0);
    EXPECT_EQ(output.find('\x1b') != std::string::npos, c.sequences) << output;
    if (c.sequences) continue;
    // The terminal writes each line end as CR LF.
    EXPECT_NE(output.find("\r\nKonvertiere 1997_01\r\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\r\n2 von 2 bearbeitet (100%)\r\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("1 von 2 bearbeitet"), std::string::npos) << output;
  }
}

TEST(TerminalScreen, UsageScreenAndEmptyIssue) {
  WorkDir work;
  std::string output;
  ASSERT_EQ(RunOnTerminal(work.Path(), {"--help"}, output), 0);
  ReplayedScreen usage;
  usage.Replay(output);
  for (int row = 2; row < UsageCursorRow; ++row) {
    std::string expected;
    for (const auto& [r, text] : UsageRows) {
      if (r == row) expected = text;
    }
    EXPECT_EQ(usage.Row(row), expected) << row;
  }
  EXPECT_EQ(usage.row, UsageCursorRow);
  EXPECT_EQ(usage.column, 1);

  // No ads: no progress line; the cursor one row below the row after the last status line.
  const fs::path site = work.Path() / "site";
  fs::create_directories(site);
  WriteFile(work / "stamm/RUBRIK.DBF", CategoryTable({{"0203", "Hardware", "Drucker"}}));
  WriteIssue(work / "kartex/1997-01", {});
  output.clear();
  ASSERT_EQ(RunOnTerminal(site, {"..\\stamm", "..\\kartex\\1997-01"}, output), 0);
  ReplayedScreen run;
  run.Replay(output);
  EXPECT_EQ(run.Row(5), "Erg\u00E4nze Inhalts\u00FCbersicht");
  EXPECT_EQ(run.Row(6), "");
  EXPECT_EQ(run.row, 7);
}

}  // namespace
}  // namespace kleinweb::conversion_testing

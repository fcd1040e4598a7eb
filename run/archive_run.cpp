#include "run/archive_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "console/messages.h"
#include "platform/background_thread.h"
#include "platform/child_processes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/working_directory.h"
#include "publish/issue_commit.h"
#include "publish/site_lock.h"
#include "run/archive_screen.h"
#include "run/exit_codes.h"
#include "run/issue_name.h"
#include "site/classic/overview_page.h"
#include "site/classic/site_assets.h"
#include "site/modern/modern_overview.h"
#include "site/modern/modern_site_files.h"
#include "table/dbf_table.h"
#include "text/string_helpers.h"

namespace kleinweb {

namespace {

constexpr std::string_view MessagePrefix = "kleinweb: ";
constexpr std::string_view TableSuffix = ".dbf";
constexpr std::string_view MemoSuffix = ".dbt";

struct Issue {
  std::string fileName;   // the table's name in the archive directory, 1997-01.DBF
  std::string stem;       // without its extension
  std::string path;       // what its run is given: the archive directory and the stem
  std::string year, month;
  std::string directory;  // 1997_01: runs of the same directory never go at once
  std::int64_t ads = 0;   // the ads its table holds
  std::int64_t done = 0;  // the ads its run reported converted
};

struct Failure {
  std::size_t issue;    // its place in the archive's order, in which the summary lists the failures
  std::string stem;
  std::string message;  // one or more lines
};

// "1 Anzeige", "2 Anzeigen".
std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Quoted(std::string_view text) { return "\u201E" + ShownPath(text) + "\u201C"; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool EndsWithIgnoringCase(const std::string& name, std::string_view suffix) {
  return name.size() > suffix.size() && Lower(name.substr(name.size() - suffix.size())) == suffix;
}

// A file that runs write beside the overview page: in an archive directory that is also the site's
// directory it is no file of the archive.
bool IsSiteFile(std::string_view name) {
  if (name == OverviewPageName || name == SiteLockName || name == ModernOverviewName) return true;
  for (std::string_view asset : ClassicAssetNames) {
    if (name == asset) return true;
  }
  std::size_t count = 0;
  const SiteFile* files = ModernSiteFiles(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (name == files[i].name) return true;
  }
  return false;
}

// The issue tables of the archive directory in the order their runs are started: by year, month and
// name. `skipped` gets every other file but the issues' memo files and the site's own files.
Status FindIssues(FileSystem& fs, const std::string& archiveDir, std::vector<Issue>& issues,
                  std::vector<std::string>& skipped) {
  const std::string hostDir = HostPath(archiveDir);
  std::vector<std::string> names;
  if (Status listed = fs.ListDirectory(hostDir, names); !listed.IsOk()) {
    return Status::Refused("Das Archivverzeichnis " + Quoted(archiveDir) +
                           " kann nicht gelesen werden: " + listed.Reason());
  }
  std::sort(names.begin(), names.end());
  const bool endsInSeparator = !archiveDir.empty() && (archiveDir.back() == '/' || archiveDir.back() == '\\');
  const std::string prefix = endsInSeparator ? archiveDir : archiveDir + "/";

  std::set<std::string> stems;  // lower case
  std::vector<std::string> others;
  for (const std::string& name : names) {
    const std::string hostPath = hostDir + "/" + name;
    const FileKind kind = fs.Stat(hostPath).kind;
    if (kind == FileKind::Directory) continue;
    // A link is taken as its run takes it: a link to a table converts, any other its run refuses.
    if (EndsWithIgnoringCase(name, TableSuffix)) {
      Issue issue;
      issue.fileName = name;
      issue.stem = name.substr(0, name.size() - TableSuffix.size());
      issue.path = prefix + issue.stem;
      if (YearAndMonthOfIssue(issue.path, issue.year, issue.month) && stems.insert(Lower(issue.stem)).second) {
        issue.directory = issue.year + "_" + issue.month;
        issues.push_back(std::move(issue));
        continue;
      }
    }
    others.push_back(name);
  }
  for (const std::string& name : others) {
    const bool memoOfAnIssue = EndsWithIgnoringCase(name, MemoSuffix) &&
                               stems.count(Lower(name.substr(0, name.size() - MemoSuffix.size()))) > 0;
    if (!memoOfAnIssue && !IsSiteFile(name)) skipped.push_back(name);
  }
  std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) {
    return a.year != b.year ? a.year < b.year : a.month < b.month;
  });
  return Status();
}

// The number of ads an issue's table holds, which its run converts; 0 when it cannot be read.
std::int64_t AdsOf(FileSystem& fs, const std::string& archiveDir, const Issue& issue) {
  DbfTable table;
  if (!OpenTable(fs, table, HostPath(archiveDir) + "/" + issue.fileName).IsOk()) return 0;
  const std::int64_t count = table.recordCount;
  CloseTable(table);
  return count;
}

// What a run that failed said: its messages without the program's name in front, or how it ended.
std::string FailureMessage(const ChildEnd& end) {
  std::string message;
  std::size_t at = 0;
  while (at < end.errorOutput.size()) {
    std::size_t lineEnd = end.errorOutput.find('\n', at);
    if (lineEnd == std::string::npos) lineEnd = end.errorOutput.size();
    std::string line = end.errorOutput.substr(at, lineEnd - at);
    if (line.rfind(MessagePrefix, 0) == 0) line.erase(0, MessagePrefix.size());
    if (!line.empty()) message += (message.empty() ? "" : "\n") + line;
    at = lineEnd + 1;
  }
  if (!message.empty()) return message;
  if (end.endedBy != 0) return "Der Lauf wurde durch das Signal " + std::to_string(end.endedBy) + " beendet.";
  return "Der Lauf endete mit dem Exit-Code " + std::to_string(end.exitCode) + ".";
}

// How often the screen shows the time while no run reports, in milliseconds.
constexpr int TimeShownEvery = 1000;

// A run's report of its walk, "DONE COUNT"; false when `report` is none.
bool ReadProgressReport(const std::string& report, std::int64_t& done) {
  const std::size_t blank = report.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < blank; ++i) {
    if (report[i] < '0' || report[i] > '9') return false;
    value = value * 10 + (report[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
  }
  done = value;
  return true;
}

// Every run reports whether it published its issue, which decides how a run that a stop ended is
// counted, on a terminal or not; how far its walk is only where the screen shows it (`showProgress`).
std::vector<std::string> RunWords(const CommandLine& line, const Issue& issue, bool showProgress) {
  std::vector<std::string> words = line.perIssueOptions;
  if (line.modern) words.emplace_back(ArchiveRunOption);
  words.emplace_back(showProgress ? ProgressReportOption : PublishedReportOption);
  words.push_back("--quiet");
  words.push_back("--");
  words.push_back(line.masterDir);
  words.push_back(issue.path);
  if (const auto pageKb = line.PageKbForRuns()) words.push_back(*pageKb);
  return words;
}

// The search index of the modern site, built once after the runs of all issues, under the site's lock
// in the output directory.
Status BuildSiteSearch(FileSystem& fs, const CommandLine& line) {
  if (!line.outputDir.empty()) {
    const std::string directory = HostPath(line.outputDir);
    if (Status entered = ChangeDirectory(directory); !entered.IsOk()) {
      return Status::Refused("Das Ausgabeverzeichnis " + Quoted(directory) +
                             " kann nicht ge\u00F6ffnet werden: " + entered.Reason() +
                             "; der Suchindex wird nicht geschrieben.");
    }
  }
  std::unique_ptr<FileLock> lock;
  const Status locked = WaitForSiteLock(fs, lock);
  if (!lock) return Status::Refused(SiteLockProblem(locked, "der bisherige Suchindex bleibt."));
  bool searchOwed = false;  // the build follows anyway
  if (Status recovered = RecoverInterruptedCommits(fs, true, "", searchOwed); !recovered.IsOk()) {
    return Status::Refused(recovered.Describe() + " Der bisherige Suchindex bleibt.");
  }
  return BuildModernSearchIndex(fs);
}

}  // namespace

int RunArchive(const Environment& environment, const CommandLine& line, std::string_view banner) {
  std::vector<Issue> issues;
  std::vector<std::string> skipped;
  if (Status found = FindIssues(environment.files, line.issue, issues, skipped); !found.IsOk()) {
    PrintError(found.Describe());
    return ExitFailed;
  }
  if (issues.empty()) {
    PrintError("Im Archivverzeichnis " + Quoted(line.issue) +
               " steht keine Ausgabentabelle (NAME.DBF, deren Name auf Jahr und Monat endet, etwa 1997-01.DBF).");
    return ExitFailed;
  }
  const std::string program = OwnProgramPath();
  if (program.empty()) {
    PrintError("Das eigene Programm ist nicht zu finden; die Ausgaben k\u00F6nnen nicht umgewandelt werden.");
    return ExitFailed;
  }
  const std::size_t jobs = static_cast<std::size_t>(line.jobs > 0 ? line.jobs : ProcessorsAvailable());

  ArchiveScreen screen(environment.terminal, line.quiet, banner);
  // The runs report how far they are only where the screen shows it.
  const bool reportProgress = !line.quiet && environment.terminal.IsTerminal();
  std::int64_t adsLeft = 0;  // of the issues not finished
  if (reportProgress) {
    for (Issue& issue : issues) {
      issue.ads = AdsOf(environment.files, line.issue, issue);
      adsLeft += issue.ads;
    }
  }
  ChildProcesses runs;
  std::vector<int> runOf(issues.size(), 0);  // the run converting issue i, 0 when none
  std::vector<bool> started(issues.size(), false);
  std::set<std::string> busyDirectories;
  std::vector<Failure> failures;
  std::vector<bool> stoppedRun(issues.size(), false);  // ended by the stop signal, not a failure
  std::set<std::string> passedOn;
  std::size_t done = 0;
  std::int64_t ads = 0;
  bool stopping = false;

  auto show = [&] {
    ArchiveProgress progress;
    progress.done = done;
    progress.total = issues.size();
    progress.adsConverted = ads;
    progress.failed = failures.size();
    progress.adsLeft = adsLeft;
    for (std::size_t i = 0; i < issues.size(); ++i) {
      if (runOf[i] == 0) continue;
      progress.inWork.push_back({issues[i].stem, issues[i].done, issues[i].ads});
      progress.adsLeft -= std::min(issues[i].done, issues[i].ads);
    }
    screen.Show(progress);
  };
  // An issue no longer in work: its ads are no longer left to convert.
  auto finished = [&](Issue& issue) {
    if (reportProgress) adsLeft -= issue.ads;
    issue.done = 0;
  };

  for (;;) {
    // Start runs while there is room, earliest issue first; an issue waits while its directory is busy.
    // A stop signal may have arrived before the wait reports it (a terminal sends Ctrl-C to every run
    // at once): then nothing more is started, and runs ended by it are not failures.
    stopping = stopping || runs.StopSignal() != 0;
    for (std::size_t i = 0; !stopping && runs.Running() < jobs && i < issues.size(); ++i) {
      if (started[i] || busyDirectories.count(issues[i].directory) > 0) continue;
      started[i] = true;
      const Status startedRun = runs.Start(program, RunWords(line, issues[i], reportProgress), runOf[i]);
      if (runOf[i] == 0) {
        failures.push_back(
            {i, issues[i].stem, "Der Lauf kann nicht gestartet werden: " + startedRun.Reason()});
        ++done;
        finished(issues[i]);
        screen.IssueDone(issues[i].stem, 0, false);
        continue;
      }
      busyDirectories.insert(issues[i].directory);
    }
    show();

    ChildEnd end;
    const ChildProcesses::Event event = runs.WaitForNext(end, reportProgress ? TimeShownEvery : -1);
    if (event == ChildProcesses::Event::NothingRunning) break;
    if (event == ChildProcesses::Event::StopAsked) {
      stopping = true;
      runs.StopAll();
      continue;
    }
    if (event == ChildProcesses::Event::Reported) {
      for (std::size_t i = 0; reportProgress && i < issues.size(); ++i) {
        if (runOf[i] != 0) ReadProgressReport(runs.LastReport(runOf[i]), issues[i].done);
      }
      continue;
    }
    if (event == ChildProcesses::Event::TimePassed) continue;
    const auto found = std::find(runOf.begin(), runOf.end(), end.id);
    if (found == runOf.end()) continue;
    const std::size_t i = static_cast<std::size_t>(found - runOf.begin());
    Issue& issue = issues[i];
    runOf[i] = 0;
    busyDirectories.erase(issue.directory);
    finished(issue);
    // A run that a stop ended after it published its issue converted it.
    const bool stopped = runs.StopSignal() != 0;
    if (end.exitCode == ExitSuccess || (stopped && end.lastReport == PublishedReport)) {
      issue.ads = AdsOf(environment.files, line.issue, issue);
      ads += issue.ads;
      ++done;
      screen.IssueDone(issue.stem, issue.ads, true);
      // What a run that succeeded says (a warning) is passed on, once for all runs that say the same.
      if (!end.errorOutput.empty() && passedOn.insert(end.errorOutput).second) {
        WriteStandardError(end.errorOutput);
      }
    } else if (stopped &&
               (end.exitCode == 128 + runs.StopSignal() || end.exitCode == 128 + runs.StopHandedOn())) {
      // Ended by the stop this run received, or by the one it handed on.
      stoppedRun[i] = true;
    } else {
      failures.push_back({i, issue.stem, FailureMessage(end)});
      ++done;
      screen.IssueDone(issue.stem, 0, false);
    }
  }
  show();
  screen.Finish();

  if (!skipped.empty()) {
    std::string list;
    for (const std::string& name : skipped) list += (list.empty() ? "" : ", ") + ShownPath(name);
    screen.Note("\u00DCbersprungen, keine Ausgabentabelle: " + list);
  }
  if (!failures.empty()) {
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.issue < b.issue; });
    PrintError(std::to_string(failures.size()) + " von " +
               Counted(static_cast<std::int64_t>(issues.size()), "Ausgabe", "Ausgaben") +
               (failures.size() == 1 ? " ist" : " sind") + " fehlgeschlagen:");
    for (const Failure& failure : failures) {
      std::size_t at = 0;
      while (at <= failure.message.size()) {
        std::size_t lineEnd = failure.message.find('\n', at);
        if (lineEnd == std::string::npos) lineEnd = failure.message.size();
        WriteStandardError("  " + ShownPath(failure.stem) + ": " + failure.message.substr(at, lineEnd - at) +
                           "\n");
        at = lineEnd + 1;
      }
    }
  }
  // A stop signal after the last run ended (the runs' wait no longer reports it) stops the archive run
  // too, after the search build: a run that a stop ended may have published its pages already (a
  // stop waits for the end of a run's commit), and the index must match the published pages. During
  // the build a stop waits for its end.
  stopping = stopping || runs.StopSignal() != 0;
  bool searchBuilt = true;
  if (line.modern && (stopping || done > failures.size())) {
    const Status built = BuildSiteSearch(environment.files, line);
    searchBuilt = built.IsOk();
    if (!searchBuilt) PrintError(built.Describe());
  }
  stopping = stopping || runs.StopSignal() != 0;
  if (stopping) {
    std::string list;
    for (std::size_t i = 0; i < issues.size(); ++i) {
      if (!started[i] || stoppedRun[i]) list += (list.empty() ? "" : ", ") + ShownPath(issues[i].stem);
    }
    PrintError("Abgebrochen; nicht umgewandelt: " + (list.empty() ? std::string("keine") : list) + ".");
    return 128 + runs.StopSignal();
  }
  if (!line.quiet) {
    screen.Note(std::to_string(done - failures.size()) + " von " +
                Counted(static_cast<std::int64_t>(issues.size()), "Ausgabe", "Ausgaben") + " umgewandelt, " +
                CountedAds(ads) + ".");
  }
  return failures.empty() && searchBuilt ? ExitSuccess : ExitFailed;
}

}  // namespace kleinweb

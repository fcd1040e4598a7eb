// The run driver: one conversion from the banner to the exit code.
//
// The run is one pass: start-up (screen, banner, usage screen), set-up (page limit, master-data
// directory, buffers, the two tables and the memo file), indexing (a temporary index on AktAnzNr), the
// issue directory, the overview page, the frameset and frame heads, the walk over every ad in key order,
// and the teardown.
//
// Everything that can make a run pointless is checked before the first file is created: the issue name
// must end in a year of 4 and a month of 2 characters, both tables must open and be sound, the memo file
// must open, the tables must have the fields the conversion reads (the issue table AktAnzNr, Art and
// MemoText, the category table Rubrik, Haupt and AnzText), and the issue directory must be creatable
// and writable.
// Such a run ends with a message on standard error and exit code 2, leaving nothing behind. Failures
// during the run itself do not stop it: the file layer remembers the first one, and the run reports it
// at the end and exits with 2.
//
// The pages are written under temporary names and take their places only when every one of them has
// been written and closed without a failure and the temporary index is gone (publish/page_files.h); a run
// that failed removes them. Then, under the site's lock, the overview page is merged into a copy, and
// the pages and the copy take their places together (publish/issue_commit.h), followed by the search
// build; a run that failed, or whose overview page cannot be merged, leaves the site as it was. The
// overview's status lines still stand at their rows above the progress line: the rows are kept free
// before the walk and written when the merge runs.
//
// The temporary index is created exclusively under a name of its own (TEMP, the process id, a counter,
// .NDX) in the issue's folder of the site's work folder (publish/work_folder.h), so that two runs in
// one site, or an entry planted under that name, are never touched; it
// is the one member of a temporary group with its lock file (publish/temporary_group.h), so that a run
// killed outright leaves it for the next run to remove. It is deleted at the end of every run, on a
// refusal after its creation, and on a stop signal (platform/stop_signals.h).
#include "run/run_driver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/messages.h"
#include "console/status_lines.h"
#include "console/text_screen.h"
#include "index/index_file.h"
#include "platform/file_helpers.h"
#include "platform/files.h"
#include "platform/host_system.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "platform/working_directory.h"
#include "publish/issue_commit.h"
#include "publish/output_writer.h"
#include "publish/page_files.h"
#include "publish/site_lock.h"
#include "publish/temporary_group.h"
#include "publish/temporary_slots.h"
#include "publish/whole_file_replacement.h"
#include "publish/work_folder.h"
#include "run/archive_run.h"
#include "run/command_line.h"
#include "run/issue_name.h"
#include "table/dbf_table.h"
#include "text/html_text.h"
#include "text/string_helpers.h"
#include "walk/ad_reads.h"
#include "walk/category_lookup.h"
#include "walk/page_writer.h"
#include "walk/record_fields.h"
#include "walk/run_state.h"

namespace kleinweb {

namespace {

constexpr std::string_view ProgramName = "kleinweb";
// The version of --version: project(VERSION) of CMakeLists.txt. The banner's "KLEINWEB 0.1" is a screen
// text of its own and does not follow it.
constexpr std::string_view ProgramVersion = KLEINWEB_VERSION;
// The lines --version shows below the version: who holds the copyright, and the licence, whose text is
// the file LICENSE of the source tree, of the installed documentation and of the Windows package.
constexpr std::string_view CopyrightLines =
    "Copyright (c) 2027 the kleinweb developers\n"
    "Lizenz: MIT, siehe die Datei LICENSE.\n";

// Screen texts, code page 437.
// The banner ends with the name of the system the program runs on.
constexpr std::string_view BannerStart = "KLEINWEB 0.1 - Der Bastel-Kurier HTML-Konverter - Neufassung f\x81r ";
std::string BannerText() { return std::string(BannerStart) + std::string(HostSystemName()); }
constexpr std::uint8_t ScreenWidth = 80;
struct UsageLine {
  std::uint8_t row;
  std::string_view text;
};
// The usage screen: these rows, then from OptionsRow one row for each option of ListedOptions() and one
// for "--", then the row that names where the system's user reads more, and the cursor two rows below.
constexpr UsageLine UsageLines[] = {
    {3, "Aufruf: KLEINWEB [Verzeichnis d. Kartex Stammdaten] [Zu konvertierende Datei"},
    {4, "        ohne .dbf] [Gr\x94\xE1" "e der Ausgabedateien in KB (optional)]"},
    {8, "Infos zum Programm sowie Erkl\x84rung der Parameter sind in der Datei KLEINWEB.HTM"},
    {9, "enthalten."},
    {11, "Ein ganzes Archiv: kleinweb --all [Stammdaten] [Verzeichnis der Ausgaben] [KB]"},
};
constexpr std::uint8_t UsageExampleRow = 6;
constexpr std::string_view UsageExampleStart = "Beispiel: ";
constexpr std::uint8_t OptionsRow = 12;
constexpr std::string_view OptionsStart = "Optionen: ";
// "-o, --output VERZ" and the help text: the forms padded to this width, two blanks, the text.
constexpr std::uint8_t OptionFormsWidth = 17;
constexpr std::string_view EndOfOptionsText = "Ende der Optionen";
constexpr std::string_view UsageManualStart = "Mehr dazu: ";

constexpr std::int64_t BytesPerKilobyte = 1024;

// The temporary index.
constexpr std::string_view TempIndexExtension = "NDX";
constexpr int TempIndexAttempts = 1000;
constexpr std::string_view KeyField = IssueTableFields[0];
constexpr std::int16_t KeyLength = 16;
constexpr char KeyType = 'C';
// Index pages held in memory in the place of the index's own 32-page cache (64 MB): the whole index of
// up to about 1.8 million ads (35 MB at a million), so that inserting keys in the table's random order
// reads no page back and writes each changed page once; a larger index keeps its branch pages and as
// many leaves as fit. Memory is taken only as far as pages are kept: a run of a hundred thousand ads
// stays below 16 MB.
constexpr std::size_t IndexBufferPages = 131072;
constexpr std::size_t IndexingReadAhead = 64 * 1024;

constexpr std::string_view CategoryTableName = "RUBRIK.DBF";

// Every temporary file the run noted, through the run's file system `fs`, as the run's own removal would
// go; should even a name's copy find no memory, directly. The lock files go last.
void RemoveTemporariesAfterMemoryRanOut(FileSystem& fs) {
  const bool onDisk = fs.IsHostDisk();
  try {
    const std::string prefix(NotedSeriesPrefix()), suffix(NotedSeriesSuffix());
    if (!prefix.empty()) {
      for (int page = 1; page <= NotedSeriesCount(); ++page) fs.Remove(prefix + std::to_string(page) + suffix);
    }
  } catch (const std::bad_alloc&) {
  }
  ForgetTemporarySeries();
  for (int slot = 0; slot < TemporarySlotCount; ++slot) {
    const std::string_view noted = NotedTemporaryPath(slot);
    if (noted.empty()) continue;
    try {
      fs.Remove(std::string(noted));
    } catch (const std::bad_alloc&) {
      if (onDisk) RemoveNotedPathDirectly(slot);
    }
    ForgetTemporaryPath(slot);
  }
  try {
    if (!NotedTemporaryDirectory().empty()) fs.RemoveDirectory(std::string(NotedTemporaryDirectory()));
  } catch (const std::bad_alloc&) {
  }
  ForgetTemporaryDirectory();
}

// ---- Helpers ----------------------------------------------------------------------------------------

std::int32_t PageLimitFromParameter(std::string_view parameter) {
  std::int64_t limit = std::int64_t{TextToLong(parameter)} * BytesPerKilobyte;
  if (limit < 0) limit = 0;
  if (limit > std::numeric_limits<std::int32_t>::max()) limit = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(limit);
}

void ShowBanner(ScreenRow& screen) {
  screen.textScreen.WriteAt(1, screen.statusRow, AttributeBanner, PadRight(BannerText(), ' ', ScreenWidth));
  screen.statusRow = static_cast<std::uint8_t>(screen.statusRow + 1);
}

// One row of the option list after `start`: "-o, --output VERZ  text", the forms padded to one width.
// Built by appending, which MinGW's GCC 12 compiles without its false overlap warning (GCC bug 105651).
std::string OptionRow(std::string_view start, char shortForm, std::string_view longForm,
                      std::string_view valueName, std::string_view text) {
  std::string forms;
  if (shortForm != 0) {
    forms.push_back('-');
    forms.push_back(shortForm);
    forms.append(", ");
  } else {
    forms.append(4, ' ');
  }
  forms.append(longForm);
  if (!valueName.empty()) forms.append(" ").append(valueName);
  std::string row(start);
  row.append(PadRight(forms, ' ', OptionFormsWidth)).append("  ").append(text);
  return row;
}

void ShowUsage(TextScreen& screen) {
  // Row by row, as plain lines print them.
  bool exampleShown = false;
  for (const UsageLine& line : UsageLines) {
    if (!exampleShown && line.row > UsageExampleRow) {
      screen.WriteAt(1, UsageExampleRow, AttributeNormal,
                     std::string(UsageExampleStart).append(HostUsageExample()));
      exampleShown = true;
    }
    screen.WriteAt(1, line.row, AttributeNormal, line.text);
  }
  std::uint8_t row = OptionsRow;
  const std::string indent(OptionsStart.size(), ' ');
  for (const ListedOption& option : ListedOptions()) {
    const std::string_view start = row == OptionsRow ? OptionsStart : std::string_view(indent);
    screen.WriteAt(1, row, AttributeNormal,
                   OptionRow(start, option.shortForm, option.longForm, option.valueName, option.helpText));
    ++row;
  }
  screen.WriteAt(1, row, AttributeNormal, OptionRow(indent, 0, "--", "", EndOfOptionsText));
  ++row;
  screen.WriteAt(1, row, AttributeNormal, std::string(UsageManualStart).append(HostManualHint()));
  screen.SetCursor(1, static_cast<std::uint8_t>(row + 2));
}

void ShowStatus(ScreenRow& screen, std::string_view text) {
  ShowStatusLine(screen, text);
  SetStopCursorRow(screen.statusRow + 1);
}

std::string Quoted(const std::string& path) { return "\u201E" + ShownPath(path) + "\u201C"; }

// "A", "A und B", "A, B und C".
std::string ListedNames(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " und " : ", ";
    list += names[i];
  }
  return list;
}

// Opens one of the two tables; a table that cannot be opened, is damaged or lacks one of the fields
// `needed` is refused with a message, and is closed then.
Status OpenInputTable(FileSystem& fs, DbfTable& table, const std::string& path, std::string_view what,
                      std::span<const std::string_view> needed) {
  const Status opened = OpenTable(fs, table, path);
  std::string problem = std::string(what) + " " + Quoted(path);
  if (opened.IsOk()) {
    const std::vector<std::string_view> missing = MissingFields(table, needed);
    if (missing.empty()) return opened;
    CloseTable(table);
    problem += missing.size() == 1 ? " hat nicht den erwarteten Aufbau: Es fehlt das Feld "
                                   : " hat nicht den erwarteten Aufbau: Es fehlen die Felder ";
    return Status::Refused(problem + ListedNames(missing) + ".");
  }
  if (opened.Kind() == StatusKind::DamagedTable) problem += " ist besch\u00E4digt: " + opened.Message();
  else problem += " kann nicht ge\u00F6ffnet werden: " + opened.Reason();
  return Status::Refused(std::move(problem));
}

// ---- The run ----------------------------------------------------------------------------------------

class Conversion {
 public:
  // The run's files are those of `files`; its screen is drawn on `terminal`.
  // `progressReport`, when not null, is told when the issue is published, and how far the walk is when
  // `reportWalk` (ProgressReportOption, PublishedReportOption).
  Conversion(FileSystem& files, PageWriter& pages, TerminalSink& terminal, TerminalSink* progressReport,
             bool reportWalk)
      : terminal_(terminal),
        progressReport_(progressReport),
        reportWalk_(reportWalk),
        screen_(terminal),
        runState_(std::make_unique<RunState>(files, screen_)),
        run_(*runState_),
        pages_(pages) {}
  int Run(const CommandLine& line);

 private:
  // Makes every file of the run note its failures in failures_.
  void ReportFailuresToTheRun();
  // Ends a run refused before the walk: closes what is open, removes the temporary index, and reports.
  int Refuse(const Status& refusal);
  Status SetUp(const CommandLine& line);
  Status EnterOutputDirectory(const std::string& directory);
  Status CheckIssueDirectory(const std::string& directory);
  Status CreateTemporaryIndex();
  void BuildIndex();
  Status MakeIssueDirectory();
  // Finishes or rolls back the commit a killed run left in the site, unless a run going on holds the
  // site's lock (it does so itself).
  void RecoverBeforeRun();
  // Under the site's lock, taken into `lock`: what killed runs left is finished or rolled back, and
  // the overview page is written into overviewCopy_. Ok, or why the overview cannot be merged.
  Status PrepareCommit(std::unique_ptr<FileLock>& lock);
  // With the site's lock held: the commits killed runs left, but for the one of `skippedIssue`, whose
  // lock the run holds ("" for none), and the search build they still owed. Ok, or why such a commit
  // cannot be finished. Before the overview page is merged these are recovered under the site's lock
  // once more: a run killed holding that lock left its overview copy in the work folder, where the
  // merge clears away stale copies, and its commit must be rolled back before its copy goes.
  Status RecoverUnderLock(std::string_view skippedIssue);
  // Publishes the written pages: under the issue's lock they take their places, under the site's lock
  // the overview page follows, then the search build. Sets what the run reports at its end.
  void Publish(Status& overview, Status& committed, Status& search, bool& overviewUpdated, bool& pagesComplete,
               bool& searchUpdated);
  void Walk();
  void CloseInputs();
  void RemoveTemporaryIndex();
  // Removes the issue directory this run made when it publishes nothing into it.
  void LeaveIssueDirectory(bool published);
  void ReleaseIndexGroup();
  void LeaveScreen();

  // "DONE COUNT" when the walk's whole percentage grows, and at its end.
  void ReportProgress(std::int32_t done, std::int32_t count);
  void ReportPublished();

  TerminalSink& terminal_;
  TerminalSink* progressReport_;
  bool reportWalk_;
  std::int64_t reportedPercent_ = -1;
  // The run's screen: every line of the run, its steps' through run_.screen too, is drawn on it.
  TextScreen screen_;
  std::unique_ptr<RunState> runState_;  // the parts the run's steps share, drawn through screen_
  RunState& run_;
  PageWriter& pages_;
  // The run's first failure that matters, noted by the files it opens; reported at the end.
  FailureRecord failures_;
  bool buffersReserved_ = false;
  bool categoryOpen_ = false;
  bool issueOpen_ = false;
  bool indexOpen_ = false;
  bool madeIssueDirectory_ = false;
  std::string directoryName_;
  std::string indexRemovalProblem_;
  PreparedCopy overviewCopy_;  // the overview page with the issue entered, waiting for the commit
};

Status Conversion::RecoverUnderLock(std::string_view skippedIssue) {
  bool searchOwed = false;
  if (Status recovered = RecoverInterruptedCommits(run_.files, true, skippedIssue, searchOwed); !recovered.IsOk()) {
    return recovered;
  }
  // A site whose search a killed run owes gets it from the next run of that kind of site.
  if (searchOwed && pages_.HasSearch()) {
    StopSignalBlock block;
    pages_.UpdateSearch(run_.screen, run_.files);
  }
  return Status();
}

void Conversion::RecoverBeforeRun() {
  std::vector<std::string> names;
  run_.files.ListDirectory(std::string(IssueFilesName), names);
  bool journal = run_.files.Stat(std::string(WorkFolderName) + "/" + std::string(EarlierCommitJournalName)).kind !=
                 FileKind::Missing;
  for (const std::string& name : names) {
    journal = journal || (name.size() > CommitJournalSuffix.size() && name.ends_with(CommitJournalSuffix));
  }
  if (!journal) return;
  std::unique_ptr<FileLock> lock;
  run_.files.TryLockExclusive(SiteLockPath(), lock);
  // A failure here is the commit's to report, which recovers again first.
  if (lock) RecoverUnderLock("");
}

Status Conversion::PrepareCommit(std::unique_ptr<FileLock>& lock) {
  const Status locked = TakeSiteLock(run_.files, run_.screen, true, lock);
  if (!lock) {
    return Status::Refused(SiteLockProblem(locked, std::string(pages_.OverviewName()) + " bleibt unver\u00E4ndert."));
  }
  if (Status recovered = RecoverUnderLock(run_.issue.issueName); !recovered.IsOk()) return recovered;
  return pages_.PrepareOverview(run_.screen, run_.page, run_.issue, overviewCopy_);
}

void Conversion::Publish(Status& overview, Status& committed, Status& search, bool& overviewUpdated,
                         bool& pagesComplete, bool& searchUpdated) {
  FileSystem& fs = run_.files;
  const std::string& issue = run_.issue.issueName;
  const std::string consequence = std::string(pages_.OverviewName()) + " bleibt unver\u00E4ndert.";
  std::unique_ptr<FileLock> issueLock;
  if (Status locked = TakeIssueLock(fs, issue, issueLock); !issueLock) {
    overview = Status::Refused(SiteLockProblem(locked, consequence));
  } else {
    // The commits killed runs left: this issue's, and those of issues no run holds. A search they owed
    // follows with this run's own build, when it has one.
    bool searchOwed = false;
    overview = RecoverIssueCommit(fs, issue, searchOwed);
    if (overview.IsOk()) overview = RecoverInterruptedCommits(fs, false, issue, searchOwed);
  }
  // Pages take their places before the site's lock is taken, the overview page's copy reserved before,
  // so that runs of other issues go on meanwhile; those of a run that builds the search index change
  // with the index under the site's lock alone, so that the index always matches the pages (an archive
  // run builds it once after all its runs).
  const bool pagesFirst = !pages_.HasSearch();
  if (overview.IsOk() && pagesFirst) {
    const std::string copy = ReservedOverviewPath(issue, pages_.OverviewName());
    fs.Remove(copy);  // a killed run's, whose commit is recovered
    overview = ReserveWholeFile(fs, std::string(pages_.OverviewName()), copy, overviewCopy_);
  }
  if (!overview.IsOk()) {
    DiscardPages(run_.page);
    DiscardCopy(fs, overviewCopy_);
    return;
  }
  // A stop signal waits from the first rename to the end of the search build, so that the pages, the
  // overview page and the search index are at every moment the old ones or the new ones.
  StopSignalBlock block;
  PlacedPages placed;
  if (pagesFirst) {
    committed = PlacePages(run_.page, issue, overviewCopy_, false, placed);
    if (!committed.IsOk()) {
      pagesComplete = false;
      overviewUpdated = true;  // not refused: the pages were
      return;
    }
  }
  std::unique_ptr<FileLock> siteLock;
  overview = PrepareCommit(siteLock);
  overviewUpdated = overview.IsOk();
  if (!overviewUpdated) {
    if (pagesFirst) WithdrawPages(fs, placed, overviewCopy_);
    else DiscardPages(run_.page);
    DiscardCopy(fs, overviewCopy_);
    return;
  }
  committed = pagesFirst ? PlaceOverview(fs, placed, overviewCopy_)
                         : CommitIssue(run_.page, issue, overviewCopy_, pages_.HasSearch(), placed);
  pagesComplete = committed.IsOk();
  if (!pagesComplete) return;
  search = pages_.UpdateSearch(run_.screen, fs);
  searchUpdated = search.IsOk();
  siteLock.reset();
  FinishCommit(fs, placed);
  if (progressReport_ != nullptr) ReportPublished();
}

void Conversion::LeaveScreen() {
  screen_.SetCursor(1, static_cast<std::uint8_t>(run_.screen.statusRow + 1));
  screen_.Finish();
}

void Conversion::CloseInputs() {
  run_.memo.memoFile.ReportFailuresTo(nullptr);  // opened for reading: its close has nothing to lose
  if (run_.memo.memoFile.IsOpen()) run_.memo.memoFile.Close();
  if (indexOpen_) IndexClose(run_.source.keyIndex);
  indexOpen_ = false;
  if (categoryOpen_) CloseTable(run_.categoryTable.table);
  if (issueOpen_) CloseTable(run_.source.issueTable);
  categoryOpen_ = issueOpen_ = false;
}

void Conversion::RemoveTemporaryIndex() {
  if (run_.keyIndexPath.empty()) {
    ReleaseIndexGroup();
    return;
  }
  const Status removed = DeleteFile(run_.files, run_.keyIndexPath);
  ForgetTemporaryPath(TemporarySlot::Index);
  if (!removed.IsOk()) {
    indexRemovalProblem_ = "Die tempor\u00E4re Indexdatei " + Quoted(run_.keyIndexPath) +
                           " kann nicht gel\u00F6scht werden: " + removed.Reason();
  }
  run_.keyIndexPath.clear();
  // An index that could not be removed keeps its lock file, so that the next run clears both away.
  if (removed.IsOk()) ReleaseIndexGroup();
}

void Conversion::LeaveIssueDirectory(bool published) {
  if (!madeIssueDirectory_) return;
  if (!published) run_.files.RemoveDirectory(run_.issue.issueName);  // stays when not empty
  ForgetTemporaryDirectory();
  madeIssueDirectory_ = false;
}

void Conversion::ReleaseIndexGroup() {
  const std::string lockPath = run_.indexGroup.LockPath();
  const Status released = run_.indexGroup.Release();
  ForgetTemporaryPath(TemporarySlot::IndexLock);
  // The lock file stays for the next run to clear away; the run reports it, as it does the index.
  if (!released.IsOk() && indexRemovalProblem_.empty()) {
    indexRemovalProblem_ = "Die Sperrdatei der tempor\u00E4ren Indexdatei " + Quoted(lockPath) +
                           " kann nicht gel\u00F6scht werden: " + released.Reason();
  }
}

int Conversion::Refuse(const Status& refusal) {
  CloseInputs();
  RemoveTemporaryIndex();
  DiscardPages(run_.page);
  LeaveIssueDirectory(false);
  if (buffersReserved_) ReleaseBuffers(run_.page);
  buffersReserved_ = false;
  LeaveScreen();
  PrintError(refusal.Describe());
  if (!indexRemovalProblem_.empty()) PrintError(indexRemovalProblem_);
  return ExitFailed;
}

Status Conversion::SetUp(const CommandLine& line) {
  run_.page.pageLimit = line.pageKb ? PageLimitFromParameter(*line.pageKb) : DefaultPageLimit;

  run_.issue.masterDir = line.masterDir;
  // "/" is a directory separator on this host as well; a directory ending in it needs no "\".
  if (run_.issue.masterDir.empty() ||
      (run_.issue.masterDir.back() != '\\' && run_.issue.masterDir.back() != '/')) {
    run_.issue.masterDir += '\\';
  }
  run_.issue.issueName = line.issue;

  if (!ReserveBuffers(run_.page)) return Status::Refused("");  // the caller tells of the memory
  buffersReserved_ = true;

  run_.ad.categoryCode.clear();
  run_.ad.lastMainCategory.clear();
  run_.ad.mainHeadingWritten = false;
  run_.page.pageNumber = 0;

  // The issue's year and month come from the end of its name, and the overview page's entries and the
  // directory name are built of them: they must have their full lengths, must not leave the directory,
  // and must hold no byte that a page would have to write as a reference (the entries' length is fixed),
  // no control byte (the overview pages hold an entry a line) and none that changes an address.
  if (!YearAndMonthOfIssue(run_.issue.issueName, run_.issue.issueYear, run_.issue.issueMonth)) {
    return Status::Refused("Aus dem Namen der Ausgabe " + Quoted(run_.issue.issueName) +
                           " lassen sich Jahr und Monat nicht ableiten: Er muss auf Jahr (4 Zeichen), ein "
                           "Trennzeichen und Monat (2 Zeichen) enden, zum Beispiel 1997-01; Jahr und Monat "
                           "d\u00FCrfen keines der Zeichen \\ / < > \" & # ? % und kein Steuerzeichen enthalten.");
  }
  directoryName_ = run_.issue.issueYear + "_" + run_.issue.issueMonth;

  const std::string categoryPath =
      FindFileIgnoringCase(run_.files, HostPath(run_.issue.masterDir + std::string(CategoryTableName)));
  if (Status opened =
          OpenInputTable(run_.files, run_.categoryTable.table, categoryPath, "Die Rubrikentabelle", CategoryTableFields);
      !opened.IsOk()) {
    return opened;
  }
  categoryOpen_ = true;
  GotoRecord(run_.categoryTable.table, 1);

  const std::string issuePath = FindFileIgnoringCase(run_.files, HostPath(run_.issue.issueName + ".DBF"));
  if (Status opened =
          OpenInputTable(run_.files, run_.source.issueTable, issuePath, "Die Ausgabentabelle", IssueTableFields);
      !opened.IsOk()) {
    return opened;
  }
  issueOpen_ = true;

  // The memo file is only read.
  const std::string memoPath = FindFileIgnoringCase(run_.files, HostPath(run_.issue.issueName + ".DBT"));
  if (Status opened = run_.memo.memoFile.Open(run_.files, memoPath, OpenMode::Read); !opened.IsOk()) {
    return Status::Refused("Die Memodatei " + Quoted(memoPath) + " kann nicht ge\u00F6ffnet werden: " + opened.Reason());
  }

  // The inputs are open: relative input paths were taken from the current directory, the site goes
  // to the output directory.
  if (!line.outputDir.empty()) {
    if (Status entered = EnterOutputDirectory(HostPath(line.outputDir)); !entered.IsOk()) return entered;
  }
  return CheckIssueDirectory(directoryName_);
}

Status Conversion::EnterOutputDirectory(const std::string& directory) {
  Status entered = MakeDirectories(directory);
  if (entered.IsOk()) entered = ChangeDirectory(directory);
  if (entered.IsOk()) return Status();
  return Status::Refused("Das Ausgabeverzeichnis " + Quoted(directory) +
            " kann nicht angelegt oder ge\u00F6ffnet werden: " + entered.Reason());
}

Status Conversion::CheckIssueDirectory(const std::string& directory) {
  FileSystem& fs = run_.files;
  if (!fs.CanWriteDirectory(".")) {
    // Name the directory: the message is read in a log long after the run, far from its shell.
    const std::string here = CurrentDirectory();
    return Status::Refused("In das aktuelle Verzeichnis " + (here.empty() ? std::string(".") : Quoted(here)) +
              " kann nicht geschrieben werden.");
  }
  FileInfo info = fs.Stat(directory);
  if (info.kind == FileKind::Missing) return Status();
  if (info.kind != FileKind::Directory) {
    return Status::Refused("Das Verzeichnis der Ausgabe " + Quoted(directory) +
              " kann nicht angelegt werden: Unter diesem Namen steht schon etwas anderes als ein Verzeichnis.");
  }
  if (!fs.CanWriteDirectory(directory)) {
    return Status::Refused("In das Verzeichnis der Ausgabe " + Quoted(directory) + " kann nicht geschrieben werden.");
  }
  return Status();
}

Status Conversion::CreateTemporaryIndex() {
  Status created;
  std::string name;
  IndexUsePageBuffer(run_.source.keyIndex, IndexBufferPages);
  if (Status provided = ProvideIssueWorkFolder(run_.files, directoryName_); !provided.IsOk()) return provided;
  RemoveLeftoverGroupsOfSite(run_.files, directoryName_);
  for (int attempt = 0; attempt < TempIndexAttempts; ++attempt) {
    StopSignalBlock block;
    // The index is the one member of its group: the group's id gives it its name.
    if (Status group = run_.indexGroup.Create(run_.files, IssueWorkFolder(directoryName_), attempt); !group.IsOk()) {
      return Status::Refused("Die Sperrdatei der tempor\u00E4ren Indexdatei " + Quoted(run_.indexGroup.LockPath()) +
                " kann nicht angelegt werden: " + group.Reason());
    }
    attempt = run_.indexGroup.Attempt();
    NoteTemporaryPath(TemporarySlot::IndexLock, run_.indexGroup.LockPath());
    name = run_.indexGroup.MemberPath(TempIndexExtension);
    // A name that is taken is no failure of the run; the create's own result tells what happened.
    FailureRecord* const failures = run_.source.keyIndex.file.FailuresReportedTo();
    run_.source.keyIndex.file.ReportFailuresTo(nullptr);
    try {
      created = IndexCreate(run_.files, run_.source.keyIndex, name, ShortString(KeyField), KeyLength, KeyType,
                            true);
    } catch (const std::bad_alloc&) {
      // Memory ran out while the index was being made (its page buffer, say): a file the exclusive
      // create opened is ours and goes with the run's end like any other.
      if (run_.source.keyIndex.file.IsOpen()) NoteTemporaryPath(TemporarySlot::Index, name);
      throw;
    }
    run_.source.keyIndex.file.ReportFailuresTo(failures);
    if (created.IsSystem(EEXIST)) {
      ReleaseIndexGroup();
      continue;  // someone else's entry: never touched, try the next name
    }
    // The create is exclusive, so any file of this name now is ours, also when writing its first
    // pages failed.
    if (created.IsOk() || run_.files.Stat(name).kind == FileKind::Regular) {
      // Noted before the copy of its name, which may find no memory.
      NoteTemporaryPath(TemporarySlot::Index, name);
      run_.keyIndexPath = name;
    }
    if (created.IsOk()) {
      indexOpen_ = true;
      return Status();
    }
    if (run_.source.keyIndex.file.IsOpen()) {
      run_.source.keyIndex.file.ReportFailuresTo(nullptr);
      run_.source.keyIndex.file.Close();
    }
    break;
  }
  return Status::Refused("Die tempor\u00E4re Indexdatei " + Quoted(name) + " kann nicht angelegt werden: " + created.Reason());
}

void Conversion::BuildIndex() {
  DbfTable& table = run_.source.issueTable;
  ShortString key;
  // The records are read front to back here: through a read-ahead window rather than one transfer
  // each. The walk reads them in key order, one transfer each, as before.
  table.tableFile.SetReadAhead(IndexingReadAhead);
  // Each record's memo position is noted on the way, for the first reads of the memos (walk/memo_spans.h).
  run_.memo.memoSpans.Clear();
  const int memoField = MemoFieldNumber(table);
  const int keyField = FieldNumberOf(table, KeyField);  // every record has the table's fields
  for (run_.ad.recordCounter = 1; run_.ad.recordCounter <= table.recordCount; ++run_.ad.recordCounter) {
    GotoRecord(table, run_.ad.recordCounter);
    key.assign(FieldBytesOfNumber(table, keyField));  // raw, trailing blanks included
    IndexAdd(run_.source.keyIndex, key, table.currentRecord);
    if (memoField > 0) {
      run_.memo.memoSpans.Note(run_.ad.recordCounter,
                               MemoOffsetOfField(FieldBytesOfNumber(table, memoField)));
    }
  }
  table.tableFile.SetReadAhead(0);
}

Status Conversion::MakeIssueDirectory() {
  FileSystem& fs = run_.files;
  Status made;
  {
    // A directory this run makes goes again, when empty, unless the run publishes into it.
    StopSignalBlock block;
    made = fs.MakeDirectory(run_.issue.issueName);
    if (made.IsOk()) {
      madeIssueDirectory_ = true;
      NoteTemporaryDirectory(run_.issue.issueName);
    }
  }
  if (made.IsSystem(EEXIST) && fs.Stat(run_.issue.issueName).kind == FileKind::Directory) made = Status();
  if (made.IsOk()) return Status();
  return Status::Refused("Das Verzeichnis der Ausgabe " + Quoted(run_.issue.issueName) +
            " kann nicht angelegt werden: " + made.Reason());
}

void Conversion::Walk() {
  const std::int32_t count = run_.source.issueTable.recordCount;
  run_.page.pageSwitch = 1;
  StartAdReads(run_.source, run_.memo);
  for (run_.ad.recordCounter = 1; run_.ad.recordCounter <= count; ++run_.ad.recordCounter) {
    StepAdWindow(run_.ad, run_.source, run_.memo.memoSpans, count);
    ShowProgressLine(run_.screen, run_.ad.recordCounter, count);
    pages_.WriteAd(run_.page, run_.issue, run_.ad, run_.memo, run_.categoryTable, count);
    if (progressReport_ != nullptr && reportWalk_) ReportProgress(run_.ad.recordCounter, count);
  }
  StopAdReads(run_.source, run_.memo);
  screen_.Finish();  // the last count shows at once, not only with the next line on the screen
}

void Conversion::ReportProgress(std::int32_t done, std::int32_t count) {
  const std::int64_t percent = std::int64_t{done} * 100 / count;
  if (percent == reportedPercent_ && done != count) return;
  reportedPercent_ = percent;
  const std::string report = std::to_string(done) + " " + std::to_string(count) + "\n";
  progressReport_->Write(report);
  progressReport_->Flush();
}

void Conversion::ReportPublished() {
  progressReport_->Write(std::string(PublishedReport) + "\n");
  progressReport_->Flush();
}

void Conversion::ReportFailuresToTheRun() {
  for (ByteFile* file :
       {&run_.memo.memoFile, &run_.page.pageFile, &run_.page.contentsFile, &run_.page.categoryIndexFile,
        &run_.source.issueTable.tableFile, &run_.categoryTable.table.tableFile, &run_.source.keyIndex.file}) {
    file->ReportFailuresTo(&failures_);
  }
  run_.source.keyIndex.failures = &failures_;
}

int Conversion::Run(const CommandLine& line) {
  ReportFailuresToTheRun();
  run_.screen.statusRow = 1;
  SetStopScreen(terminal_.IsTerminal());
  screen_.Clear(AttributeNormal);
  ShowBanner(run_.screen);
  SetStopCursorRow(run_.screen.statusRow + 1);

  if (line.request == Request::Help) {
    ShowUsage(screen_);
    screen_.Finish();
    return ExitSuccess;
  }

  if (Status setUp = SetUp(line); !setUp.IsOk()) {
    if (!buffersReserved_) {
      LeaveScreen();
      PrintError("Zu wenig Speicher f\u00FCr die Puffer.");
      return ExitOutOfMemory;
    }
    return Refuse(setUp);
  }

  RecoverBeforeRun();
  ShowStatus(run_.screen, "Indiziere DBF-Datei");
  if (Status created = CreateTemporaryIndex(); !created.IsOk()) return Refuse(created);
  BuildIndex();

  run_.issue.issueName = directoryName_;
  ShowStatus(run_.screen, "Konvertiere " + run_.issue.issueName);
  if (Status made = MakeIssueDirectory(); !made.IsOk()) return Refuse(made);
  if (Status group = OpenPageGroup(run_.page, run_.issue.issueName); !group.IsOk()) {
    return Refuse(Status::Refused("Die Sperrdatei der tempor\u00E4ren Seiten " +
                                  Quoted(run_.page.pageGroup.LockPath()) + " kann nicht angelegt werden: " +
                                  group.Reason()));
  }

  // The overview page outlives the run, so it is changed only once everything else has been written:
  // a run that fails leaves it as it was. Its status lines are shown now, in their place above the
  // progress line, as the page stands before the walk.
  pages_.AnnounceOverview(run_.screen, run_.files);
  SetStopCursorRow(run_.screen.statusRow + 1);

  pages_.BeginIssue(run_.page, run_.issue);
  Walk();
  pages_.EndIssue(run_.page, run_.ad);
  FinishPageWrites(run_.page);  // the failures of the pages written behind the walk, noted
  CloseInputs();  // memo file, index, category table, issue table
  RemoveTemporaryIndex();

  // The pages take their places only when all of them are written; otherwise they are removed.
  Status committed;
  Status overview;
  Status search;
  bool pagesComplete = !failures_.HasFailure() && indexRemovalProblem_.empty();
  bool overviewUpdated = false;
  bool searchUpdated = false;
  if (pagesComplete) {
    Publish(overview, committed, search, overviewUpdated, pagesComplete, searchUpdated);
  } else {
    DiscardPages(run_.page);
  }
  LeaveIssueDirectory(pagesComplete && overviewUpdated);
  ReleaseBuffers(run_.page);
  buffersReserved_ = false;
  LeaveScreen();

  int exitCode = ExitSuccess;
  if (!overviewUpdated && pagesComplete) {
    PrintError("Die Ausgaben\u00FCbersicht " + std::string(pages_.OverviewName()) + " wurde nicht erg\u00E4nzt: " +
               overview.Describe());
    PrintError("Die Seiten der Ausgabe " + ShownPath(run_.issue.issueName) + " bleiben, wie sie waren.");
    exitCode = ExitFailed;
  } else if (!pagesComplete) {
    if (failures_.HasFailure()) PrintError(failures_.First().Describe());
    if (!indexRemovalProblem_.empty()) PrintError(indexRemovalProblem_);
    if (!committed.IsOk()) PrintError(committed.Describe());
    PrintError("Die Ausgabe " + ShownPath(run_.issue.issueName) +
               " wurde nicht vollst\u00E4ndig geschrieben; " + "die Ausgaben\u00FCbersicht " +
               std::string(pages_.OverviewName()) + " bleibt unver\u00E4ndert.");
    exitCode = ExitFailed;
  } else if (!searchUpdated) {
    PrintError(search.Describe());
    exitCode = ExitFailed;
  } else if (failures_.HasFailure()) {
    PrintError(failures_.First().Describe());
    exitCode = ExitFailed;
  }
  return exitCode;
}

}  // namespace

namespace {

int RunCommandLine(const Environment& environment, const CommandLine& line) {
  if (line.request == Request::Version) {
    std::string text = std::string(ProgramName) + " " + std::string(ProgramVersion) + "\n";
    text += CopyrightLines;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return ExitSuccess;
  }
  if (line.request == Request::Wrong) {
    PrintError(line.problem + " Hilfe: " + std::string(ProgramName) + " --help");
    return ExitUsage;
  }
  for (const std::string& warning : line.warnings) PrintWarning(warning);
  if (line.request == Request::Archive) return RunArchive(environment, line, BannerText());

  SilentTerminal silent;
  TerminalSink& terminal = line.quiet ? silent : environment.terminal;
  std::unique_ptr<PageWriter> pages =
      line.modern ? MakeModernPageWriter(!line.withoutSearchIndex) : MakeClassicPageWriter(environment.installation);
  Conversion conversion(environment.files, *pages, terminal, line.reportProgress ? &environment.terminal : nullptr,
                        line.reportWalk);
  return conversion.Run(line);
}

}  // namespace

int RunConversion(int argc, char** argv, const Environment& environment) {
  // Outside the handler of a lack of memory, which removes the index under the name kept for signals.
  StopSignalGuard signals;
  try {
    return RunCommandLine(environment,
                          ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)));
  } catch (const std::bad_alloc&) {
    // Memory ran out: the temporary files are removed; nothing else is tidied up.
    RemoveTemporariesAfterMemoryRanOut(environment.files);
    PrintError("Zu wenig Speicher.");
    return ExitOutOfMemory;
  }
}

}  // namespace kleinweb

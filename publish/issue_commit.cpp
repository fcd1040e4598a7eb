#include "publish/issue_commit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/paths.h"
#include "publish/page_files.h"
#include "publish/site_lock.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

constexpr std::string_view FirstLine = "kleinweb commit";
constexpr std::string_view IssueKey = "issue ";
constexpr std::string_view AsideKey = "aside ";
constexpr std::string_view CopyKey = "copy ";
// The earlier layout's line: the copy beside the overview page.
constexpr std::string_view OverviewKey = "overview ";
constexpr std::string_view SearchLine = "search";
constexpr std::string_view PageKey = "page ";
constexpr std::string_view EndLine = "end";
constexpr std::string_view CommittedLine = "committed";
// The old pages kept aside are named like the temporary pages, with this in the place of TEMP, so that
// the clearing away of what killed runs left (publish/temporary_group.h) never takes them.
constexpr std::string_view AsidePrefix = "ALT";
constexpr std::string_view TemporaryPrefix = "TEMP";

struct JournalPage {
  bool hadOld = false;
  std::string name;
};

struct Journal {
  std::string issue;
  std::string aside;
  std::string overviewCopy;  // its path from the site directory
  bool search = false;
  std::vector<JournalPage> pages;
  bool whole = false;
  bool committed = false;
};

std::string InWorkFolder(std::string_view name) { return std::string(WorkFolderName) + "/" + std::string(name); }
std::string InIssueFiles(std::string_view name) { return std::string(IssueFilesName) + "/" + std::string(name); }

// A name of one directory entry, fit for a line of the journal.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// A copy's path from the work folder, fit for the journal: a name there, or in its folder of the issues.
bool IsCopyInWorkFolder(std::string_view path) {
  const std::string_view issueFiles = IssueFilesName.substr(WorkFolderName.size() + 1);
  if (path.size() > issueFiles.size() && path.starts_with(issueFiles) && path[issueFiles.size()] == '/') {
    path.remove_prefix(issueFiles.size() + 1);
  }
  return IsPlainName(path);
}

std::string JournalText(const Journal& journal) {
  std::string text(FirstLine);
  text += "\n";
  text += std::string(IssueKey) + journal.issue + "\n";
  text += std::string(AsideKey) + journal.aside + "\n";
  if (!journal.overviewCopy.empty()) {
    text += std::string(CopyKey) + journal.overviewCopy.substr(WorkFolderName.size() + 1) + "\n";
  }
  if (journal.search) text += std::string(SearchLine) + "\n";
  for (const JournalPage& page : journal.pages) {
    text += std::string(PageKey) + (page.hadOld ? "1 " : "0 ") + page.name + "\n";
  }
  text += std::string(EndLine) + "\n";
  return text;
}

// False when the text is no journal of this program or names something outside the site's folders.
// `inWorkFolder`: the journal names its copy on a "copy" line, else (the earlier layout) "overview".
bool ParseJournal(const std::string& text, bool inWorkFolder, Journal& journal) {
  std::string copyName;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string::npos) break;  // a last line cut short
    const std::string_view line(text.data() + at, lineEnd - at);
    at = lineEnd + 1;
    if (first) {
      if (line != FirstLine) return false;
      first = false;
    } else if (journal.whole) {
      if (line == CommittedLine) journal.committed = true;
    } else if (line.starts_with(IssueKey)) {
      journal.issue = line.substr(IssueKey.size());
    } else if (line.starts_with(AsideKey)) {
      journal.aside = line.substr(AsideKey.size());
    } else if (inWorkFolder ? line.starts_with(CopyKey) : line.starts_with(OverviewKey)) {
      copyName = line.substr(inWorkFolder ? CopyKey.size() : OverviewKey.size());
    } else if (line == SearchLine) {
      journal.search = true;
    } else if (line.starts_with(PageKey) && line.size() > PageKey.size() + 2 &&
               line[PageKey.size() + 1] == ' ') {
      const char old = line[PageKey.size()];
      if (old != '0' && old != '1') return false;
      journal.pages.push_back({old == '1', std::string(line.substr(PageKey.size() + 2))});
    } else if (line == EndLine) {
      journal.whole = true;
    } else {
      return false;
    }
  }
  const bool plainCopy = inWorkFolder ? IsCopyInWorkFolder(copyName) : IsPlainName(copyName);
  if (plainCopy) journal.overviewCopy = inWorkFolder ? InWorkFolder(copyName) : copyName;
  // Cut short before its first line was whole: the start of a journal, or not one at all.
  if (first) return std::string_view(FirstLine).substr(0, text.size()) == text;
  if (!journal.whole) return true;
  if (!IsPlainName(journal.issue) || !journal.aside.starts_with(AsidePrefix) || !IsPlainName(journal.aside)) {
    return false;
  }
  if (!copyName.empty() && !plainCopy) return false;
  for (const JournalPage& page : journal.pages) {
    if (!IsPlainName(page.name)) return false;
  }
  return true;
}

Status WriteJournal(FileSystem& fs, const std::string& path, const Journal& journal) {
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  Status written = file.Create(fs, path, true);
  if (written.IsOk()) written = file.Write(JournalText(journal));
  if (written.IsOk()) written = file.Sync();
  Status closed = file.IsOpen() ? file.Close() : Status();
  if (written.IsOk()) written = std::move(closed);
  if (written.IsOk()) return written;
  if (!written.IsSystem(EEXIST)) fs.Remove(path);
  return std::move(written).At(path, "Schreiben");
}

Status MarkCommitted(FileSystem& fs, const std::string& path) {
  const auto named = [&](Status failure) { return std::move(failure).At(path, "Schreiben"); };
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  Status marked = file.Open(fs, path, OpenMode::ReadWrite);
  std::int64_t size = -1;
  if (marked.IsOk()) marked = file.Size(size);
  if (marked.IsOk() && size < 0) marked = Status::System(EIO);
  if (marked.IsOk()) marked = file.Seek(size);
  if (marked.IsOk()) marked = file.Write(std::string(CommittedLine) + "\n");
  if (marked.IsOk()) marked = file.Sync();
  Status closed = file.IsOpen() ? file.Close() : Status();
  return named(marked.IsOk() ? std::move(closed) : std::move(marked));
}

std::string AsideName(const Journal& journal, const JournalPage& page) { return journal.aside + page.name; }

// Gone, or never there.
bool Removed(FileSystem& fs, const std::string& path) {
  const Status removed = fs.Remove(path);
  return removed.IsOk() || removed.IsSystem(ENOENT);
}

// Puts the first `count` pages of the journal back as they were, last first, and removes the overview
// copy. True when every step went through.
bool RollBack(FileSystem& fs, const Journal& journal, std::size_t count) {
  bool whole = true;
  for (std::size_t i = count; i-- > 0;) {
    const JournalPage& page = journal.pages[i];
    const std::string final = PagePath(journal.issue, page.name);
    if (page.hadOld) {
      const std::string aside = PagePath(journal.issue, AsideName(journal, page));
      if (fs.Stat(aside).kind != FileKind::Missing) whole = fs.Rename(aside, final).IsOk() && whole;
    } else {
      whole = Removed(fs, final) && whole;
    }
  }
  if (!journal.overviewCopy.empty()) whole = Removed(fs, journal.overviewCopy) && whole;
  return whole;
}

// Removes the old pages kept aside; the journal `path` goes too once none is left.
void RemoveAsides(FileSystem& fs, const Journal& journal, const std::string& path) {
  bool allGone = true;
  for (const JournalPage& page : journal.pages) {
    if (page.hadOld) allGone = Removed(fs, PagePath(journal.issue, AsideName(journal, page))) && allGone;
  }
  if (allGone) fs.Remove(path);
}

// The journal of `placed`, as it was written.
Journal JournalOf(const PlacedPages& placed) {
  Journal journal;
  journal.issue = placed.directory;
  journal.aside = placed.aside;
  for (std::size_t i = 0; i < placed.names.size(); ++i) journal.pages.push_back({placed.hadOld[i], placed.names[i]});
  return journal;
}

// Finishes or rolls back the commit of the journal `path` (`inWorkFolder`: one of this layout).
Status RecoverJournal(FileSystem& fs, const std::string& path, bool inWorkFolder, bool& searchOwed) {
  const auto refused = [&](const std::string& why) {
    return Status::Refused("Die unterbrochene Ver\u00F6ffentlichung im Protokoll " + ShownPath(path) +
                           " kann nicht zu Ende gef\u00FChrt werden: " + why + ".");
  };
  std::string text;
  if (Status read = ReadWholeFile(fs, path, text); !read.IsOk()) {
    if (read.IsSystem(ENOENT)) return Status();  // finished meanwhile by another run
    return refused(read.Reason());
  }
  Journal journal;
  if (!ParseJournal(text, inWorkFolder, journal)) return refused("Es hat nicht den erwarteten Aufbau");
  if (!journal.whole) {
    // Cut short while it was written: nothing was renamed yet.
    if (!journal.overviewCopy.empty()) fs.Remove(journal.overviewCopy);
    fs.Remove(path);
    return Status();
  }
  const bool done =
      journal.committed || (!journal.overviewCopy.empty() && fs.Stat(journal.overviewCopy).kind == FileKind::Missing);
  if (done) {
    searchOwed = searchOwed || journal.search;
    RemoveAsides(fs, journal, path);
    return Status();
  }
  if (!RollBack(fs, journal, journal.pages.size())) return refused("Die alten Seiten lassen sich nicht zur\u00FCcklegen");
  fs.Remove(path);
  return Status();
}

}  // namespace

std::string CommitJournalPath(std::string_view directory) {
  return InIssueFiles(std::string(directory) + std::string(CommitJournalSuffix));
}

std::string ReservedOverviewPath(std::string_view directory, std::string_view overview) {
  return InIssueFiles(std::string(directory) + "." + std::string(overview));
}

Status PlacePages(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                  PlacedPages& placed) {
  FileSystem& fs = page.files;
  placed = PlacedPages{};
  placed.directory = directory;
  if (!page.pageGroup.IsOpen()) return Status();  // pages written under their own names (a test's)
  Journal journal;
  journal.issue = directory;
  journal.aside = std::string(AsidePrefix) + page.pageGroup.Stem().substr(TemporaryPrefix.size()) + ".";
  journal.overviewCopy = overview.copyName;
  journal.search = searchFollows;
  const std::string workFolderStart = InWorkFolder("");
  bool plain = IsPlainName(journal.issue) && IsPlainName(journal.aside) &&
               (journal.overviewCopy.empty() || (journal.overviewCopy.starts_with(workFolderStart) &&
                                                 IsCopyInWorkFolder(journal.overviewCopy.substr(workFolderStart.size()))));
  for (std::string& name : WrittenPages(page)) {
    plain = plain && IsPlainName(name);
    const bool hadOld = fs.Stat(PagePath(directory, name)).kind != FileKind::Missing;
    journal.pages.push_back({hadOld, std::move(name)});
  }
  auto giveUp = [&](Status failure) {
    DiscardPages(page);
    DiscardCopy(fs, overview);
    return failure;
  };
  if (!plain) {
    return giveUp(Status::Refused("Die Seiten der Ausgabe " + ShownPath(directory) +
                                  " haben Namen, die nicht in ein Protokoll passen."));
  }
  const std::string path = CommitJournalPath(directory);
  if (Status provided = ProvideIssueFilesFolder(fs); !provided.IsOk()) return giveUp(std::move(provided));
  if (Status written = WriteJournal(fs, path, journal); !written.IsOk()) return giveUp(std::move(written));
  placed.journal = true;
  placed.aside = journal.aside;

  Status failure;
  std::size_t count = 0;
  for (const JournalPage& entry : journal.pages) {
    const std::string final = PagePath(directory, entry.name);
    const std::string aside = PagePath(directory, AsideName(journal, entry));
    if (entry.hadOld) {
      if (Status renamed = fs.Rename(final, aside); !renamed.IsOk()) {
        failure = std::move(renamed).At(final, "Umbenennen");
        break;
      }
    }
    const std::string member = page.pageGroup.MemberPath(entry.name);
    if (Status renamed = fs.Rename(member, final); !renamed.IsOk()) {
      if (entry.hadOld) fs.Rename(aside, final);
      failure = Status::Refused(std::move(renamed).At(member, "Umbenennen").Describe() + " (nach " +
                                ShownPath(final) + ")");
      break;
    }
    ++count;
  }
  if (failure.IsOk()) failure = CloseCommittedPages(page);
  for (std::size_t i = 0; i < count; ++i) {
    placed.names.push_back(journal.pages[i].name);
    placed.hadOld.push_back(journal.pages[i].hadOld);
  }
  if (failure.IsOk()) {
    for (const JournalPage& entry : journal.pages) {
      if (entry.hadOld) placed.asides.push_back(PagePath(directory, AsideName(journal, entry)));
    }
    return Status();
  }
  WithdrawPages(fs, placed, overview);
  DiscardPages(page);
  return failure;
}

Status PlaceOverview(FileSystem& fs, PlacedPages& placed, PreparedCopy& overview) {
  const bool copyWaits = overview.Waiting();
  Status failure = PutCopyInPlace(fs, overview);
  // With the overview copy in its place the commit is done; without one, the journal's mark makes it so.
  if (failure.IsOk() && !copyWaits && placed.journal) failure = MarkCommitted(fs, CommitJournalPath(placed.directory));
  if (failure.IsOk()) return failure;
  WithdrawPages(fs, placed, overview);
  return failure;
}

void WithdrawPages(FileSystem& fs, PlacedPages& placed, PreparedCopy& overview) {
  Journal journal = JournalOf(placed);
  // The old pages come back before the copy goes: while the copy waits, the journal says "not done".
  const bool rolledBack = RollBack(fs, journal, journal.pages.size());
  // A roll-back that did not go through is finished by the next run, from the journal, which reads
  // "not done" only while the copy it names is there: without it, the next run would keep the new
  // pages and remove the old ones kept aside.
  if (rolledBack || !placed.journal) {
    DiscardCopy(fs, overview);
  } else {
    LeaveCopyToRecovery(overview);
  }
  if (rolledBack && placed.journal) fs.Remove(CommitJournalPath(placed.directory));
  placed.names.clear();
  placed.hadOld.clear();
  placed.asides.clear();
  placed.journal = placed.journal && !rolledBack;
}

Status CommitIssue(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                   PlacedPages& placed) {
  if (Status put = PlacePages(page, directory, overview, searchFollows, placed); !put.IsOk()) return put;
  return PlaceOverview(page.files, placed, overview);
}

void FinishCommit(FileSystem& fs, const PlacedPages& placed) {
  if (!placed.journal) return;
  bool allGone = true;
  for (const std::string& aside : placed.asides) allGone = Removed(fs, aside) && allGone;
  if (allGone) fs.Remove(CommitJournalPath(placed.directory));
}

Status RecoverIssueCommit(FileSystem& fs, std::string_view directory, bool& searchOwed) {
  const std::string path = CommitJournalPath(directory);
  if (fs.Stat(path).kind == FileKind::Missing) return Status();
  return RecoverJournal(fs, path, true, searchOwed);
}

Status RecoverEarlierCommit(FileSystem& fs, bool& searchOwed) {
  const std::string path = InWorkFolder(EarlierCommitJournalName);
  if (fs.Stat(path).kind == FileKind::Missing) return Status();
  return RecoverJournal(fs, path, false, searchOwed);
}

std::vector<std::string> OverviewCopiesOfCommits(FileSystem& fs) {
  std::vector<std::string> copies;
  const auto add = [&](const std::string& path, bool inWorkFolder) {
    std::string text;
    Journal journal;
    if (!ReadWholeFile(fs, path, text).IsOk() || !ParseJournal(text, inWorkFolder, journal)) return;
    if (!journal.overviewCopy.empty()) copies.push_back(std::move(journal.overviewCopy));
  };
  const std::string earlier = InWorkFolder(EarlierCommitJournalName);
  if (fs.Stat(earlier).kind != FileKind::Missing) add(earlier, false);
  std::vector<std::string> names;
  if (!fs.ListDirectory(std::string(IssueFilesName), names).IsOk()) return copies;
  for (const std::string& name : names) {
    if (name.size() > CommitJournalSuffix.size() && name.ends_with(CommitJournalSuffix)) add(InIssueFiles(name), true);
  }
  return copies;
}

Status RecoverInterruptedCommits(FileSystem& fs, bool siteLockHeld, std::string_view skippedIssue,
                                 bool& searchOwed) {
  if (siteLockHeld) {
    if (Status recovered = RecoverEarlierCommit(fs, searchOwed); !recovered.IsOk()) return recovered;
  }
  std::vector<std::string> names;
  const std::string folder(IssueFilesName);
  if (fs.Stat(folder).kind != FileKind::Directory) return Status();
  if (Status listed = fs.ListDirectory(folder, names); !listed.IsOk()) {
    return Status::Refused("Der Arbeitsordner " + ShownPath(folder) + " kann nicht gelesen werden: " +
                           listed.Reason());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() <= CommitJournalSuffix.size() || !name.ends_with(CommitJournalSuffix)) continue;
    const std::string issue = name.substr(0, name.size() - CommitJournalSuffix.size());
    if (!IsPlainName(issue) || issue == skippedIssue) continue;
    std::unique_ptr<FileLock> lock;
    TryIssueLock(fs, issue, lock);
    if (!lock) continue;  // a run of that issue is going on, and the commit is its own
    if (Status recovered = RecoverJournal(fs, InIssueFiles(name), true, searchOwed); !recovered.IsOk()) {
      return recovered;
    }
  }
  return Status();
}

}  // namespace kleinweb

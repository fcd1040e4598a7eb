#include "publish/issue_commit.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/paths.h"
#include "publish/page_files.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

constexpr std::string_view FirstLine = "kleinweb commit";
constexpr std::string_view IssueKey = "issue ";
constexpr std::string_view AsideKey = "aside ";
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
  std::string overviewCopy;
  bool search = false;
  std::vector<JournalPage> pages;
  bool whole = false;
  bool committed = false;
};

std::string JournalPath() { return std::string(WorkFolderName) + "/" + std::string(CommitJournalName); }

// A name of one directory entry, fit for a line of the journal.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\n' || c == '\r') return false;
  }
  return true;
}

std::string JournalText(const Journal& journal) {
  std::string text(FirstLine);
  text += "\n";
  text += std::string(IssueKey) + journal.issue + "\n";
  text += std::string(AsideKey) + journal.aside + "\n";
  if (!journal.overviewCopy.empty()) text += std::string(OverviewKey) + journal.overviewCopy + "\n";
  if (journal.search) text += std::string(SearchLine) + "\n";
  for (const JournalPage& page : journal.pages) {
    text += std::string(PageKey) + (page.hadOld ? "1 " : "0 ") + page.name + "\n";
  }
  text += std::string(EndLine) + "\n";
  return text;
}

// False when the text is no journal of this program or names something outside the site's folders.
bool ParseJournal(const std::string& text, Journal& journal) {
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
    } else if (line.starts_with(OverviewKey)) {
      journal.overviewCopy = line.substr(OverviewKey.size());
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
  // Cut short before its first line was whole: the start of a journal, or not one at all.
  if (first) return std::string_view(FirstLine).substr(0, text.size()) == text;
  if (!journal.whole) return true;
  if (!IsPlainName(journal.issue) || !journal.aside.starts_with(AsidePrefix) || !IsPlainName(journal.aside)) {
    return false;
  }
  if (!journal.overviewCopy.empty() && !IsPlainName(journal.overviewCopy)) return false;
  for (const JournalPage& page : journal.pages) {
    if (!IsPlainName(page.name)) return false;
  }
  return true;
}

Status WriteJournal(FileSystem& fs, const Journal& journal) {
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  Status written = file.Create(fs, JournalPath(), true);
  if (written.IsOk()) written = file.Write(JournalText(journal));
  if (written.IsOk()) written = file.Sync();
  Status closed = file.IsOpen() ? file.Close() : Status();
  if (written.IsOk()) written = std::move(closed);
  if (written.IsOk()) return written;
  if (!written.IsSystem(EEXIST)) fs.Remove(JournalPath());
  return std::move(written).At(JournalPath(), "Schreiben");
}

Status MarkCommitted(FileSystem& fs) {
  const auto named = [](Status failure) { return std::move(failure).At(JournalPath(), "Schreiben"); };
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  Status marked = file.Open(fs, JournalPath(), OpenMode::ReadWrite);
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

// Removes the old pages kept aside; the journal goes too once none is left.
void RemoveAsides(FileSystem& fs, const Journal& journal) {
  bool allGone = true;
  for (const JournalPage& page : journal.pages) {
    if (page.hadOld) allGone = Removed(fs, PagePath(journal.issue, AsideName(journal, page))) && allGone;
  }
  if (allGone) fs.Remove(JournalPath());
}

}  // namespace

Status CommitIssue(PageOutput& page, std::string_view directory, PreparedCopy& overview, bool searchFollows,
                   CommittedIssue& committed) {
  FileSystem& fs = page.files;
  committed.asides.clear();
  if (!page.pageGroup.IsOpen()) {
    // Pages written under their own names (a test's): only the overview page takes its place.
    if (Status put = PutCopyInPlace(fs, overview); !put.IsOk()) {
      DiscardCopy(fs, overview);
      return put;
    }
    return Status();
  }
  Journal journal;
  journal.issue = directory;
  journal.aside = std::string(AsidePrefix) + page.pageGroup.Stem().substr(TemporaryPrefix.size()) + ".";
  journal.overviewCopy = overview.copyName;
  journal.search = searchFollows;
  bool plain = IsPlainName(journal.issue) && IsPlainName(journal.aside);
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
  if (Status provided = ProvideWorkFolder(fs); !provided.IsOk()) return giveUp(std::move(provided));
  if (Status written = WriteJournal(fs, journal); !written.IsOk()) return giveUp(std::move(written));

  Status failure;
  std::size_t placed = 0;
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
    ++placed;
  }
  if (failure.IsOk()) failure = CloseCommittedPages(page);
  if (failure.IsOk()) failure = PutCopyInPlace(fs, overview);
  // With the overview copy in its place the commit is done; without one, the journal's mark makes it so.
  if (failure.IsOk() && journal.overviewCopy.empty()) failure = MarkCommitted(fs);
  if (failure.IsOk()) {
    for (const JournalPage& entry : journal.pages) {
      if (entry.hadOld) committed.asides.push_back(PagePath(directory, AsideName(journal, entry)));
    }
    return Status();
  }
  const bool rolledBack = RollBack(fs, journal, placed);
  DiscardPages(page);
  DiscardCopy(fs, overview);
  // A roll-back that did not go through is finished by the next run, from the journal.
  if (rolledBack) fs.Remove(JournalPath());
  return failure;
}

void FinishCommit(FileSystem& fs, const CommittedIssue& committed) {
  bool allGone = true;
  for (const std::string& aside : committed.asides) allGone = Removed(fs, aside) && allGone;
  if (allGone) fs.Remove(JournalPath());
}

Status RecoverInterruptedCommit(FileSystem& fs, bool& searchOwed) {
  if (fs.Stat(JournalPath()).kind == FileKind::Missing) return Status();
  const auto refused = [](const std::string& why) {
    return Status::Refused("Die unterbrochene Ver\u00F6ffentlichung im Protokoll " + ShownPath(JournalPath()) +
                           " kann nicht zu Ende gef\u00FChrt werden: " + why + ".");
  };
  std::string text;
  if (Status read = ReadWholeFile(fs, JournalPath(), text); !read.IsOk()) return refused(read.Reason());
  Journal journal;
  if (!ParseJournal(text, journal)) return refused("Es hat nicht den erwarteten Aufbau");
  if (!journal.whole) {
    // Cut short while it was written: nothing was renamed yet.
    if (IsPlainName(journal.overviewCopy)) fs.Remove(journal.overviewCopy);
    fs.Remove(JournalPath());
    return Status();
  }
  const bool done =
      journal.committed || (!journal.overviewCopy.empty() && fs.Stat(journal.overviewCopy).kind == FileKind::Missing);
  if (done) {
    searchOwed = searchOwed || journal.search;
    RemoveAsides(fs, journal);
    return Status();
  }
  if (!RollBack(fs, journal, journal.pages.size())) return refused("Die alten Seiten lassen sich nicht zur\u00FCcklegen");
  fs.Remove(JournalPath());
  return Status();
}

}  // namespace kleinweb

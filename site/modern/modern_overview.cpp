// The modern overview page, UTF-8 with line feeds:
//
//   the head, up to and including the line <div class="jahrgaenge">
//   per year, newest first: the lines <h2 class="jahrgang">1997</h2> and <ul class="ausgaben">, one line
//   per issue of the year in the order of their directories,
//     <li><a href="1997_01/index.html">01/1997 <span class="zahl">42 Anzeigen</span></a></li>
//   and the line </ul>
//   the tail, from the line </div> on
//
// A merge reads the entry lines and writes the whole page anew, head, years and tail as this version
// makes them. Entries are found as lines between the two marker lines; a page without them, or with
// another line between them than those above, is not merged into. The page of an earlier layout (the
// entries, without their counts, between the lines <ul class="ausgaben"> and </ul>) is read the same way.
#include "site/modern/modern_overview.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "console/messages.h"
#include "console/status_lines.h"
#include "platform/byte_file.h"
#include "platform/file_helpers.h"
#include "platform/files.h"
#include "platform/status.h"
#include "publish/issue_commit.h"
#include "publish/site_lock.h"
#include "publish/whole_file_replacement.h"
#include "publish/work_folder.h"
#include "site/modern/issue_neighbours.h"
#include "site/modern/modern_html_page.h"
#include "site/modern/modern_site_files.h"
#include "site/search/search_index.h"
#include "site/search/search_page_parts.h"
#include "text/utf8_html.h"

namespace kleinweb {

namespace {

constexpr std::string_view YearsStart = "<div class=\"jahrgaenge\">\n";
constexpr std::string_view YearsEnd = "</div>\n";
constexpr std::string_view YearStart = "<h2 class=\"jahrgang\">";
constexpr std::string_view YearEnd = "</h2>";
constexpr std::string_view ListStart = "<ul class=\"ausgaben\">\n";
constexpr std::string_view ListEnd = "</ul>\n";
constexpr std::string_view EntryStart = "<li><a href=\"";
constexpr std::string_view EntryLink = "/index.html\">";
constexpr std::string_view CountStart = " <span class=\"zahl\">";
constexpr std::string_view CountEnd = "</span>";
constexpr std::string_view EntryEnd = "</a></li>";

// Screen texts, code page 437.
constexpr std::string_view CreatingStatus =
    "Erstelle Inhalts\x81"
    "bersicht index.html";
constexpr std::string_view MergingStatus =
    "Erg\x84nze Inhalts\x81"
    "bersicht";

const std::string PageName(ModernOverviewName);

// The issue an entry line lists, or false when the line is no entry.
bool ParseEntry(std::string_view line, ListedIssue& issue) {
  if (!line.starts_with(EntryStart) || !line.ends_with(EntryEnd)) return false;
  const std::string_view rest =
      line.substr(EntryStart.size(), line.size() - EntryStart.size() - EntryEnd.size());
  const std::size_t link = rest.find(EntryLink);
  if (link == 0 || link == std::string_view::npos) return false;
  const std::string_view directory = rest.substr(0, link);
  if (directory.find_first_of("\"<>") != std::string_view::npos) return false;
  std::string_view inner = rest.substr(link + EntryLink.size());
  const std::size_t count = inner.find(CountStart);
  const std::string_view shown = inner.substr(0, count);
  if (count != std::string_view::npos) {
    const std::string_view number = inner.substr(count + CountStart.size());
    if (!number.ends_with(CountEnd) || number.find('<') != number.size() - CountEnd.size()) return false;
  }
  if (shown.find_first_of("<>") != std::string_view::npos) return false;
  issue.line = std::string(line) + '\n';
  issue.link.directory = directory;
  issue.link.shown = shown;
  const std::size_t slash = shown.rfind('/');
  issue.year = slash == std::string_view::npos ? shown : shown.substr(slash + 1);
  return true;
}

// The entries between the page's marker lines, or false when the page is of no layout this version
// reads.
bool ListEntries(std::string_view page, std::vector<ListedIssue>& issues) {
  const bool years = page.find(YearsStart) != std::string_view::npos;
  const std::string_view start = years ? YearsStart : ListStart;
  const std::string_view end = years ? YearsEnd : ListEnd;
  const std::size_t at = page.find(start);
  if (at == std::string_view::npos || (at > 0 && page[at - 1] != '\n')) return false;
  const std::size_t first = at + start.size();
  const std::size_t last = page.find(end, first);
  if (last == std::string_view::npos || (last > first && page[last - 1] != '\n')) return false;
  for (std::size_t line = first; line < last;) {
    const std::size_t lineEnd = page.find('\n', line);
    const std::string_view text = page.substr(line, lineEnd - line);
    line = lineEnd + 1;
    if (years &&
        (text == ListStart.substr(0, ListStart.size() - 1) || text == ListEnd.substr(0, ListEnd.size() - 1) ||
         (text.starts_with(YearStart) && text.ends_with(YearEnd)))) {
      continue;
    }
    ListedIssue issue;
    if (!ParseEntry(text, issue)) return false;
    issues.push_back(std::move(issue));
  }
  return true;
}

// The issues' entries grouped by year, newest year first, each year's in the given order.
std::string YearsOf(const std::vector<ListedIssue>& issues) {
  std::string years;
  for (std::size_t end = issues.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && issues[begin - 1].year == issues[end - 1].year) --begin;
    years += YearStart;
    years += issues[begin].year;
    years += YearEnd;
    years += '\n';
    years += ListStart;
    for (std::size_t i = begin; i < end; ++i) years += issues[i].line;
    years += ListEnd;
    end = begin;
  }
  return years;
}

std::string Problem(const Status& failure, bool newPage) {
  return failure.Describe() + "; " + PageName +
         (newPage ? " wird nicht angelegt." : " bleibt unver\u00e4ndert.");
}

// Copies left by a run that was killed while it wrote one: of the page and of the site files. Only
// called under the lock, when no other run can be writing one; a copy that cannot be removed only costs
// its name. A copy a commit's journal names goes with the recovery of that commit.
void RemoveStaleCopies(FileSystem& fs) {
  std::size_t count = 0;
  const SiteFile* files = ModernSiteFiles(count);
  const std::vector<std::string> committing = OverviewCopiesOfCommits(fs);
  // The copies stand in the work folder, and beside the pages in a site of the earlier layout.
  for (const std::string& folder : {std::string(WorkFolderName), std::string()}) {
    std::vector<std::string> names;
    if (!fs.ListDirectory(folder, names).IsOk()) continue;
    for (const std::string& name : names) {
      bool stale = IsTemporaryCopyOf(name, ModernOverviewName);
      for (std::size_t i = 0; i < count && !stale; ++i) stale = IsTemporaryCopyOf(name, files[i].name);
      const std::string path = folder.empty() ? name : folder + "/" + name;
      if (stale && std::find(committing.begin(), committing.end(), path) == committing.end()) fs.Remove(path);
    }
  }
}

// The old page's bytes. Refused when it exists and cannot be read or is no plain file.
Status ReadOldPage(FileSystem& fs, std::string& page, bool& exists, std::uint32_t& permissions) {
  const FileInfo info = fs.Stat(PageName);
  exists = info.kind != FileKind::Missing;
  if (!exists) return Status();
  if (info.kind != FileKind::Regular) {
    return Status::Refused(PageName +
                           " ist keine gew\u00f6hnliche Datei (ein Verweis?) und bleibt unver\u00e4ndert.");
  }
  permissions = info.permissions;
  if (Status read = ReadWholeFile(fs, PageName, page); !read.IsOk())
    return Status::Refused(Problem(read, false));
  return Status();
}

// The line of links to the neighbours in the issue pages of the issue at `at` and of the issues beside
// it, whose neighbours it changed.
Status WriteNeighbourLinks(FileSystem& fs, const std::vector<ListedIssue>& issues, std::size_t at) {
  for (std::size_t i = at > 0 ? at - 1 : 0; i < issues.size() && i <= at + 1; ++i) {
    const IssueLink* before = i > 0 ? &issues[i - 1].link : nullptr;
    const IssueLink* after = i + 1 < issues.size() ? &issues[i + 1].link : nullptr;
    if (Status written = WriteIssueNeighbours(fs, issues[i].link, before, after); !written.IsOk()) {
      return Status::Refused(written.Describe() + "; die Ausgabe " + issues[i].link.shown +
                             " verweist nicht auf ihre Nachbarn.");
    }
  }
  return Status();
}

}  // namespace

std::string ModernOverviewPage(const std::vector<ListedIssue>& issues) {
  std::string page;
  AppendModernHead(page, "Bastel-Kurier: Ausgaben\u00fcbersicht", "");
  page +=
      "<h1>Ausgaben\u00fcbersicht</h1>\n<p class=\"datum\">Die Leseranzeigen aller Ausgaben, nach "
      "Jahrg\u00e4ngen, das neueste zuerst.</p>\n";
  AppendSearchForm(page);
  page += YearsStart;
  page += YearsOf(issues);
  page += YearsEnd;
  AppendModernTail(page, "");
  return page;
}

std::string ModernOverviewEntry(const IssueNames& issue, std::int64_t ads) {
  std::string entry(EntryStart);
  AppendUtf8UrlPiece(entry, issue.issueName);
  entry += EntryLink;
  AppendUtf8Html(entry, issue.issueMonth);
  entry += '/';
  AppendUtf8Html(entry, issue.issueYear);
  entry += CountStart;
  entry += AdCountText(ads);
  entry += CountEnd;
  entry += EntryEnd;
  entry += '\n';
  return entry;
}

bool InsertModernOverviewEntry(std::string_view page, const std::string& entry,
                               std::vector<ListedIssue>& issues, std::size_t& at) {
  ListedIssue listed;
  if (!ParseEntry(std::string_view(entry).substr(0, entry.size() - 1), listed)) return false;
  issues.clear();
  if (!page.empty() && !ListEntries(page, issues)) return false;
  std::stable_sort(issues.begin(), issues.end(), [](const ListedIssue& a, const ListedIssue& b) {
    return a.link.directory < b.link.directory;
  });
  at = 0;
  while (at < issues.size() && issues[at].link.directory < listed.link.directory) ++at;
  if (at < issues.size() && issues[at].link.directory == listed.link.directory)
    issues[at] = std::move(listed);
  else issues.insert(issues.begin() + static_cast<std::ptrdiff_t>(at), std::move(listed));
  return true;
}

void AnnounceModernOverview(ScreenRow& screen, FileSystem& files) {
  if (!FileExists(files, PageName)) ShowStatusLine(screen, CreatingStatus);
  ShowStatusLine(screen, MergingStatus);
}

Status PrepareModernOverview(ScreenRow& /*screen*/, FileSystem& fs, const IssueNames& issue, std::int64_t ads,
                             PreparedCopy& copy, ModernOverviewMerge& merge) {
  // A copy reserved for the page keeps its name: the merged page is written into it.
  if (!copy.reserved || copy.name != PageName) copy = PreparedCopy{PageName, {}};
  if (Status searchable = CheckSearchFolders(fs); !searchable.IsOk()) {
    return Status::Refused(searchable.Describe() + " " + PageName + " bleibt unver\u00e4ndert.");
  }
  RemoveStaleCopies(fs);
  if (Status written = WriteModernSiteFiles(fs); !written.IsOk()) {
    return Status::Refused(written.Describe() + "; " + PageName + " bleibt unver\u00e4ndert.");
  }

  std::string old;
  bool exists = false;
  std::uint32_t permissions = 0;
  if (Status read = ReadOldPage(fs, old, exists, permissions); !read.IsOk()) return read;
  merge = ModernOverviewMerge{};
  if (!InsertModernOverviewEntry(exists ? std::string_view(old) : std::string_view(),
                                 ModernOverviewEntry(issue, ads), merge.issues, merge.at) ||
      (exists && old.empty())) {
    return Status::Refused(PageName +
                           " hat nicht den erwarteten Aufbau (die Liste der Ausgaben fehlt oder enth\u00e4lt "
                           "fremde Zeilen); die Seite bleibt unver\u00e4ndert, die Ausgabe " +
                           issue.issueName + " wird nicht eingetragen.");
  }
  const std::string merged = ModernOverviewPage(merge.issues);
  if (!exists || merged != old) {
    const auto keptPermissions = exists ? std::optional<std::uint32_t>(permissions) : std::nullopt;
    if (Status prepared = PrepareWholeFile(fs, PageName, merged, keptPermissions, copy); !prepared.IsOk()) {
      return Status::Refused(Problem(prepared, !exists));
    }
  }
  return Status();
}

Status WriteModernNeighbourLinks(FileSystem& files, const ModernOverviewMerge& merge) {
  if (merge.issues.empty()) return Status();
  return WriteNeighbourLinks(files, merge.issues, merge.at);
}

Status BuildModernSearchIndex(FileSystem& files) {
  SearchIndexFigures figures;
  Status built = BuildSearchIndex(files, &figures);
  if (built.IsOk() && !figures.earlierLayout.empty()) PrintWarning(EarlierLayoutWarning(figures.earlierLayout));
  return built;
}

Status UpdateModernSearchIndex(ScreenRow& /*screen*/, FileSystem& files) { return BuildModernSearchIndex(files); }

}  // namespace kleinweb

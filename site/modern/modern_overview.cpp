// The modern overview page, UTF-8 with line feeds:
//
//   the head, up to and including the line <ul class="ausgaben">
//   one line per issue: <li><a href="1997_01/index.html">01/1997</a></li>
//   the tail, from the line </ul> on
//
// A merge reads the entry lines and writes the whole page anew, head and tail as this version makes
// them. Entries are found as lines between the two marker lines; a page without them, or with another
// line between them, is not merged into.
#include "site/modern/modern_overview.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "console/status_lines.h"
#include "platform/byte_file.h"
#include "platform/file_helpers.h"
#include "platform/files.h"
#include "platform/status.h"
#include "publish/site_lock.h"
#include "publish/whole_file_replacement.h"
#include "site/modern/modern_html_page.h"
#include "site/modern/modern_site_files.h"
#include "site/search/search_index.h"
#include "site/search/search_page_parts.h"
#include "text/utf8_html.h"

namespace kleinweb {

namespace {

constexpr std::string_view ListStart = "<ul class=\"ausgaben\">\n";
constexpr std::string_view ListEnd = "</ul>\n";
constexpr std::string_view EntryStart = "<li><a href=\"";
constexpr std::string_view EntryLink = "/index.html\">";
constexpr std::string_view EntryEnd = "</a></li>";

// Screen texts, code page 437.
constexpr std::string_view CreatingStatus = "Erstelle Inhalts\x81" "bersicht index.html";
constexpr std::string_view MergingStatus = "Erg\x84nze Inhalts\x81" "bersicht";

const std::string PageName(ModernOverviewName);

// The directory of an entry line, or an empty view when the line is no entry.
std::string_view EntryDirectory(std::string_view line) {
  if (!line.starts_with(EntryStart) || !line.ends_with(EntryEnd)) return {};
  const std::string_view rest = line.substr(EntryStart.size());
  const std::size_t link = rest.find(EntryLink);
  if (link == 0 || link == std::string_view::npos) return {};
  const std::string_view directory = rest.substr(0, link);
  if (directory.find_first_of("\"<>") != std::string_view::npos) return {};
  return directory;
}

std::string Problem(const Status& failure, bool newPage) {
  return failure.Describe() + "; " + PageName +
         (newPage ? " wird nicht angelegt." : " bleibt unver\u00e4ndert.");
}

// Copies left by a run that was killed while it wrote one: of the page and of the site files. Only
// called under the lock, when no other run can be writing one; a copy that cannot be removed only costs
// its name.
void RemoveStaleCopies(FileSystem& fs) {
  std::vector<std::string> names;
  if (!fs.ListDirectory("", names).IsOk()) return;
  std::size_t count = 0;
  const SiteFile* files = ModernSiteFiles(count);
  for (const std::string& name : names) {
    bool stale = IsTemporaryCopyOf(name, ModernOverviewName);
    for (std::size_t i = 0; i < count && !stale; ++i) stale = IsTemporaryCopyOf(name, files[i].name);
    if (stale) fs.Remove(name);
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
  if (Status read = ReadWholeFile(fs, PageName, page); !read.IsOk()) return Status::Refused(Problem(read, false));
  return Status();
}

}  // namespace

std::string ModernOverviewPage(std::string_view entries) {
  std::string page;
  AppendModernHead(page, "Bastel-Kurier: Ausgaben\u00fcbersicht", "");
  page += "<main>\n<h1>Ausgaben\u00fcbersicht</h1>\n";
  AppendSearchForm(page);
  page += "<h2>Ausgaben</h2>\n";
  page += ListStart;
  page += entries;
  page += ListEnd;
  page += "</main>\n";
  AppendModernTail(page, "");
  return page;
}

std::string ModernOverviewEntry(const IssueNames& issue) {
  std::string entry(EntryStart);
  AppendUtf8UrlPiece(entry, issue.issueName);
  entry += EntryLink;
  AppendUtf8Html(entry, issue.issueMonth);
  entry += '/';
  AppendUtf8Html(entry, issue.issueYear);
  entry += EntryEnd;
  entry += '\n';
  return entry;
}

bool InsertModernOverviewEntry(std::string_view page, const std::string& entry, std::string& merged) {
  const std::size_t start = page.find(ListStart);
  if (start == std::string_view::npos || (start > 0 && page[start - 1] != '\n')) return false;
  const std::size_t first = start + ListStart.size();
  const std::size_t end = page.find(ListEnd, first);
  if (end == std::string_view::npos || (end > first && page[end - 1] != '\n')) return false;

  const std::string_view directory = EntryDirectory(std::string_view(entry).substr(0, entry.size() - 1));
  std::string entries;
  bool placed = false;
  for (std::size_t at = first; at < end;) {
    const std::size_t lineEnd = page.find('\n', at);
    const std::string_view line = page.substr(at, lineEnd - at);
    const std::string_view listed = EntryDirectory(line);
    if (listed.empty()) return false;
    if (!placed && listed >= directory) {
      if (listed != directory) entries += entry;
      placed = true;
    }
    entries += line;
    entries += '\n';
    at = lineEnd + 1;
  }
  if (!placed) entries += entry;
  merged = ModernOverviewPage(entries);
  return true;
}

void AnnounceModernOverview(ScreenRow& screen, FileSystem& files) {
  if (!FileExists(files, PageName)) ShowStatusLine(screen, CreatingStatus);
  ShowStatusLine(screen, MergingStatus);
}

Status MergeModernOverview(ScreenRow& screen, FileSystem& fs, const IssueNames& issue) {
  std::unique_ptr<FileLock> lock;
  const Status locked = TakeSiteLock(fs, screen, true, lock);
  if (!lock) return Status::Refused(SiteLockProblem(locked, PageName + " bleibt unver\u00e4ndert."));
  RemoveStaleCopies(fs);
  if (Status written = WriteModernSiteFiles(fs); !written.IsOk()) {
    return Status::Refused(written.Describe() + "; " + PageName + " bleibt unver\u00e4ndert.");
  }

  std::string old;
  bool exists = false;
  std::uint32_t permissions = 0;
  if (Status read = ReadOldPage(fs, old, exists, permissions); !read.IsOk()) return read;
  const std::string entry = ModernOverviewEntry(issue);
  std::string merged;
  if (!exists) {
    merged = ModernOverviewPage(entry);
  } else if (!InsertModernOverviewEntry(old, entry, merged)) {
    return Status::Refused(PageName +
                           " hat nicht den erwarteten Aufbau (die Liste der Ausgaben fehlt oder enth\u00e4lt "
                           "fremde Zeilen); die Seite bleibt unver\u00e4ndert, die Ausgabe " +
                           issue.issueName + " wird nicht eingetragen.");
  }
  if (exists && merged == old) return Status();
  const auto keptPermissions = exists ? std::optional<std::uint32_t>(permissions) : std::nullopt;
  const Status replaced = ReplaceWholeFile(fs, PageName, merged, keptPermissions);
  if (replaced.IsOk()) return Status();
  return Status::Refused(Problem(replaced, !exists));
}

Status UpdateModernSearchIndex(ScreenRow& screen, FileSystem& files) {
  std::unique_ptr<FileLock> lock;
  const Status locked = TakeSiteLock(files, screen, true, lock);
  if (!lock) return Status::Refused(SiteLockProblem(locked, "der bisherige Suchindex bleibt."));
  return BuildSearchIndex(files);
}

}  // namespace kleinweb

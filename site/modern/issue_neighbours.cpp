/*
 * Swaps a single line inside an issue page that already exists and leaves the page's other bytes
 * as they are. The page is read whole, the line is found by its fixed opening tag, and the text
 * built from the two neighbours takes its place. Since the same constants build the line and
 * recognise it, a page that was updated once can be found and updated again by the next merge.
 */
#include "site/modern/issue_neighbours.h"

#include <optional>
#include <vector>

#include "platform/byte_file.h"
#include "platform/paths.h"
#include "publish/whole_file_replacement.h"

namespace kleinweb {

namespace {

// Serves as the search key in existing pages too: with a changed byte here, lines already written
// would no longer be found and would silently keep their old links.
constexpr std::string_view LineStart = "<nav class=\"nachbarn\" aria-label=\"Andere Ausgaben\">";
constexpr std::string_view LineEnd = "</nav>\n";

void AppendIssueLink(std::string& line, const IssueLink& issue, std::string_view rel, bool before) {
  line += "<a rel=\"";
  line += rel;
  line += "\" href=\"../";
  line += issue.directory;
  line += "/index.html\">";
  if (before) line += "\u2190 ";
  line += issue.shown;
  if (!before) line += " \u2192";
  line += "</a>";
}

// Copies of the issue page that a run killed while it replaced the page left behind. Only called under
// the site lock, under which alone such copies are made; a copy that cannot be removed only costs its
// name.
void RemoveStaleCopies(FileSystem& files, const std::string& directory) {
  std::vector<std::string> names;
  if (!files.ListDirectory(HostPath(directory), names).IsOk()) return;
  for (const std::string& entry : names) {
    if (IsTemporaryCopyOf(entry, "index.html")) files.Remove(HostPath(directory + "/" + entry));
  }
}

}  // namespace

std::string IssueNeighbourLine(const IssueLink* before, const IssueLink* after) {
  std::string line(LineStart);
  if (before) AppendIssueLink(line, *before, "prev", true);
  else line += "<span class=\"ende\">erste Ausgabe</span>";
  line += " <a href=\"../index.html\">alle Ausgaben</a> ";
  if (after) AppendIssueLink(line, *after, "next", false);
  else line += "<span class=\"ende\">neueste Ausgabe</span>";
  line += LineEnd;
  return line;
}

Status WriteIssueNeighbours(FileSystem& files, const IssueLink& issue, const IssueLink* before,
                            const IssueLink* after) {
  if (issue.directory.find('%') != std::string::npos || issue.directory.find('&') != std::string::npos) {
    return Status();
  }
  const std::string name = HostPath(issue.directory + "/index.html");
  RemoveStaleCopies(files, issue.directory);
  const FileInfo info = files.Stat(name);
  if (info.kind != FileKind::Regular) return Status();
  std::string page;
  if (Status read = ReadWholeFile(files, name, page); !read.IsOk()) return read;
  std::size_t start = page.find(LineStart);
  // A match counts only at offset 0 or right behind a line feed, so the same tag in the middle of
  // a line is passed over and the search resumes one byte further on.
  while (start != std::string::npos && start > 0 && page[start - 1] != '\n')
    start = page.find(LineStart, start + 1);
  if (start == std::string::npos) return Status();
  const std::size_t end = page.find('\n', start);
  // The line must also end with the closing tag, or text behind it would be lost in the
  // replacement. The opening is longer than LineEnd, so the subtraction cannot go below zero.
  if (end == std::string::npos || page.compare(end + 1 - LineEnd.size(), LineEnd.size(), LineEnd) != 0) {
    return Status();
  }
  const std::string line = IssueNeighbourLine(before, after);
  // An unchanged line leaves the file unwritten.
  if (page.compare(start, end + 1 - start, line) == 0) return Status();
  page.replace(start, end + 1 - start, line);
  return ReplaceWholeFile(files, name, page, std::optional<std::uint32_t>(info.permissions));
}

}  // namespace kleinweb

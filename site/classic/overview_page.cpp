// The issues overview page bku.htm.
//
// The page is ISO-8859-1 without any line end: a head, one entry per converted issue (ordered by year,
// then month, oldest first) and a footer. Offsets from 0, for a page of `size` bytes:
//
//   offset        length  content
//   0                 65  head text 1: <HTML><HEAD><TITLE>Bastel-Kurier Ausgabenübersicht</TITLE></HEAD>
//   65                55  head text 2: <BODY BACKGROUND="back.jpg"><IMG SRC="bku.gif"><BR><DL>
//   120 + 44 * i      44  entry i, from 0
//   size - 200        86  footer text 1: </DL><BR><FONT SIZE=2>Diese HTML-Seiten wurden automatisch von
//                         <A HREF="kleinweb.htm">
//   size - 114       114  footer text 2: <FONT SIZE=3>KLEINWEB</FONT></A> <FONT SIZE=1>, the 31-byte
//                         credit, </FONT> erzeugt.</FONT></BODY></HTML>
//
// One entry, offsets within it, for the issue 1997_01:
//
//   offset  length  content
//   0           13  <DD><A HREF="
//   13           7  issue directory: 1997_01
//   20          13  /inhalt.htm">
//   33           2  month: 01
//   35           1  /
//   36           4  year: 1997
//   40           4  </A>
//
// The merge finds entries by position alone and never parses the HTML, so a page is only merged into
// when its head is exactly the two head texts and its size is head, footer and whole entries; any other
// page is left as it is. The merged page is written to a new file beside the page and renamed over it,
// so that the page is at every moment either the old one or the new one, and all of it happens under a
// lock, so that runs in the same directory at the same time take turns and none loses another's entry.
#include "site/classic/overview_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/status_lines.h"
#include "platform/byte_file.h"
#include "platform/file_helpers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "publish/issue_commit.h"
#include "publish/output_writer.h"
#include "publish/site_lock.h"
#include "publish/whole_file_replacement.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

constexpr std::string_view HeadText1 = "<HTML><HEAD><TITLE>Bastel-Kurier Ausgaben\xFC" "bersicht</TITLE></HEAD>";
constexpr std::string_view HeadText2 = "<BODY BACKGROUND=\"back.jpg\"><IMG SRC=\"bku.gif\"><BR><DL>";
constexpr std::string_view FooterText1 =
    "</DL><BR><FONT SIZE=2>Diese HTML-Seiten wurden automatisch von <A HREF=\"kleinweb.htm\">";
constexpr std::string_view FooterText2Start = "<FONT SIZE=3>KLEINWEB</FONT></A> <FONT SIZE=1>";
constexpr std::string_view FooterText2End = "</FONT> erzeugt.</FONT></BODY></HTML>";

constexpr std::string_view EntryStart = "<DD><A HREF=\"";
constexpr std::string_view EntryLink = "/inhalt.htm\">";
constexpr std::string_view EntryDateSeparator = "/";
constexpr std::string_view EntryEnd = "</A>";

constexpr std::int64_t OverviewHeadLength = 120;
constexpr std::int64_t OverviewEntryLength = 44;
constexpr std::int64_t OverviewFooterLength = 200;
constexpr std::int64_t OverviewEmptyLength = OverviewHeadLength + OverviewFooterLength;

constexpr std::size_t EntryMonthOffset = 33;
constexpr std::size_t EntryMonthLength = 2;
constexpr std::size_t EntryYearOffset = 36;
constexpr std::size_t EntryYearLength = 4;

static_assert(HeadText1.size() + HeadText2.size() == OverviewHeadLength);
static_assert(FooterText1.size() == 86);
static_assert(OverviewCredit.size() == 31);
static_assert(FooterText1.size() + FooterText2Start.size() + OverviewCredit.size() + FooterText2End.size() ==
              OverviewFooterLength);
static_assert(OverviewHeadLength <= ShortStringMaxLength);
static_assert(EntryStart.size() + 7 + EntryLink.size() == EntryMonthOffset);
static_assert(EntryMonthOffset + EntryMonthLength + EntryDateSeparator.size() == EntryYearOffset);
static_assert(EntryYearOffset + EntryYearLength + EntryEnd.size() == OverviewEntryLength);

// Screen texts, code page 437.
constexpr std::string_view CreatingStatus = "Erstelle Inhalts\x81" "bersicht bku.htm";
constexpr std::string_view MergingStatus = "Erg\x84nze Inhalts\x81" "bersicht";

// Blocks in which the page is scanned and copied: whole entries, as many as the read buffer holds.
constexpr std::int64_t EntriesPerBlock = BufferSize / OverviewEntryLength;
constexpr std::size_t BlockLength = static_cast<std::size_t>(EntriesPerBlock * OverviewEntryLength);

const std::string PageName(OverviewPageName);

// The parts a merge works on.
struct OverviewRun {
  ScreenRow& screen;
  PageOutput& page;
  const IssueNames& issue;
  OverviewMerge& merge;
};

// The refusals' messages say why, and name the page: the run driver puts them behind its own message.
Status InvalidPage(const OverviewRun& run, const std::string& what) {
  return Status::Refused(PageName + " hat nicht den erwarteten Aufbau (" + what +
                         "); die Seite bleibt unver\u00e4ndert, die Ausgabe " + ShownPath(run.issue.issueName) +
                         " wird nicht eingetragen.");
}

Status PageFailure(bool newPage, const Status& failure) {
  return Status::Refused(failure.Describe() + "; " + PageName +
                         (newPage ? " wird nicht angelegt." : " bleibt unver\u00e4ndert."));
}

// `failure`, or `otherwise` when it is ok, as the failure of `action` on `path`.
Status FailureOr(Status failure, Status otherwise, const std::string& path, const char* action) {
  return std::move(failure.IsOk() ? otherwise : failure).At(path, action);
}

ShortString MakeEntry(const OverviewRun& run) {
  ShortString entry;
  entry.reserve(static_cast<std::size_t>(OverviewEntryLength));
  entry += EntryStart;
  entry += run.issue.issueName;
  entry += EntryLink;
  entry += run.issue.issueMonth;
  entry += EntryDateSeparator;
  entry += run.issue.issueYear;
  entry += EntryEnd;
  return entry;
}

// True when the entry's year and month come before the issue's: year first, then month, as byte texts.
// `same` tells whether they are equal.
bool EntryIsEarlier(const ShortString& entry, const OverviewRun& run, bool& same) {
  ShortString year = entry.substr(EntryYearOffset, EntryYearLength);
  ShortString month = entry.substr(EntryMonthOffset, EntryMonthLength);
  same = year == run.issue.issueYear && month == run.issue.issueMonth;
  return year < run.issue.issueYear || (year == run.issue.issueYear && month < run.issue.issueMonth);
}

// Copies left by a run that was killed while it wrote one. Only called under the lock, when no other
// run can be writing one; a copy that cannot be removed only costs its name. A copy a commit's journal
// names goes with the recovery of that commit.
void RemoveStaleCopies(FileSystem& fs) {
  const std::vector<std::string> committing = OverviewCopiesOfCommits(fs);
  // The copies stand in the work folder, and beside the page in a site of the earlier layout.
  for (const std::string& folder : {std::string(WorkFolderName), std::string()}) {
    std::vector<std::string> names;
    if (!fs.ListDirectory(folder, names).IsOk()) continue;
    for (const std::string& name : names) {
      const std::string path = folder.empty() ? name : folder + "/" + name;
      if (IsTemporaryCopyOf(name, OverviewPageName) &&
          std::find(committing.begin(), committing.end(), path) == committing.end()) {
        fs.Remove(path);
      }
    }
  }
}

// The block buffer: the run's read buffer when it is reserved, else one of our own, made when first used.
class BlockBuffer {
 public:
  explicit BlockBuffer(OverviewRun& run) : data_(run.page.readBuffer.get()) {}
  unsigned char* Data() {
    if (data_ == nullptr) {
      own_.resize(BlockLength);
      data_ = own_.data();
    }
    return data_;
  }

 private:
  unsigned char* data_;
  std::vector<unsigned char> own_;
};

// The existing page, opened and checked, and where the issue's entry goes into it.
struct OldPage {
  ByteFile file;
  std::int64_t size = 0;
  std::uint32_t permissions = 0;
  bool listed = false;
  std::int64_t insertAt = 0;
};

// Opens the existing page: ok with the page open, ok with `missing` set when there is none, or refused.
Status OpenOldPage(FileSystem& fs, OldPage& old, bool& missing) {
  missing = false;
  // Read and write: a page the run may not write is left alone, as it would be if written in place.
  if (Status opened = old.file.Open(fs, PageName, OpenMode::ReadWrite); !opened.IsOk()) {
    if (!opened.IsSystem(ENOENT)) return PageFailure(false, opened);
    // A link whose target is missing also fails with ENOENT; it must not be replaced by a page.
    if (fs.Stat(PageName).kind == FileKind::Missing) {
      missing = true;
      return Status();
    }
  }
  FileInfo info = fs.Stat(PageName);
  if (info.kind != FileKind::Regular) {
    // Renaming over a link would cut it off from the page it points to.
    return Status::Refused(PageName +
                           " ist keine gew\u00f6hnliche Datei (ein Verweis?) und bleibt unver\u00e4ndert.");
  }
  old.permissions = info.permissions;
  if (Status sized = old.file.Size(old.size); old.size < 0) {
    return PageFailure(false, FailureOr(std::move(sized), Status::System(EIO), PageName, "Lesen"));
  }
  return Status();
}

// Checks the layout and scans the entries for the issue's place. Refused when the page is of another
// layout or cannot be read.
Status FindPlace(OverviewRun& run, OldPage& old, BlockBuffer& buffer) {
  if (old.size < OverviewEmptyLength || (old.size - OverviewEmptyLength) % OverviewEntryLength != 0) {
    return InvalidPage(run, std::to_string(old.size) + " Bytes, erwartet sind " +
                                          std::to_string(OverviewEmptyLength) + " und ein Vielfaches von " +
                                          std::to_string(OverviewEntryLength) + " mehr");
  }
  ShortString head;
  if (Status read = ReadText(old.file, static_cast<std::uint8_t>(OverviewHeadLength), head); !read.IsOk()) {
    return PageFailure(false, std::move(read).At(PageName, "Lesen"));
  }
  if (head.size() != static_cast<std::size_t>(OverviewHeadLength) ||
      head.compare(0, HeadText1.size(), HeadText1) != 0 ||
      head.compare(HeadText1.size(), HeadText2.size(), HeadText2) != 0) {
    return InvalidPage(run, "der Kopf weicht ab");
  }

  ShortString line;
  const std::int64_t entries = (old.size - OverviewEmptyLength) / OverviewEntryLength;
  for (std::int64_t first = 0; first < entries; first += EntriesPerBlock) {
    const std::int64_t count = std::min(EntriesPerBlock, entries - first);
    const std::size_t length = static_cast<std::size_t>(count * OverviewEntryLength);
    old.file.Seek(OverviewHeadLength + first * OverviewEntryLength);
    std::size_t got = 0;
    if (Status read = old.file.Read(buffer.Data(), length, got); got != length) {
      return PageFailure(false, FailureOr(std::move(read), Status::EndOfFile(), PageName, "Lesen"));
    }
    for (std::int64_t i = 0; i < count; ++i) {
      const char* entry = reinterpret_cast<const char*>(buffer.Data()) + i * OverviewEntryLength;
      line.assign(entry, static_cast<std::size_t>(OverviewEntryLength));
      bool same = false;
      if (EntryIsEarlier(line, run, same)) continue;
      old.listed = same;
      old.insertAt = OverviewHeadLength + (first + i) * OverviewEntryLength;
      return Status();
    }
  }
  old.insertAt = old.size - OverviewFooterLength;
  return Status();
}

// The last of a row of steps that failed: the reason given when the row does not end as it should.
class LastFailure {
 public:
  void Keep(Status step) {
    if (!step.IsOk()) last_ = std::move(step);
  }
  Status Or(Status otherwise, const std::string& path, const char* action) const {
    return FailureOr(last_, std::move(otherwise), path, action);
  }

 private:
  Status last_;
};

// Copies bytes [from, to) of the old page behind what `copy` holds. False when a read falls short.
bool CopyRange(OverviewRun& run, OldPage& old, ByteFile& copy, BlockBuffer& buffer, std::int64_t from,
               std::int64_t to, WriteMode mode, LastFailure& failure) {
  old.file.Seek(from);
  for (std::int64_t at = from; at < to;) {
    const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(to - at, BlockLength));
    std::size_t got = 0;
    failure.Keep(old.file.Read(buffer.Data(), length, got));
    if (got != length) return false;
    failure.Keep(WriteText(run.page, copy,
                           std::string_view(reinterpret_cast<const char*>(buffer.Data()), length), mode));
    at += static_cast<std::int64_t>(length);
  }
  return true;
}

// Writes the page's new bytes into a temporary copy and renames it over the page. `old` is null for a
// new page. On any failure the copy is removed and the page stays as it was.
// With `prepared`, the copy waits there instead.
Status ReplacePage(OverviewRun& run, OldPage* old, BlockBuffer& buffer, const ShortString& entry,
                   PreparedCopy* prepared) {
  auto write = [&](ByteFile& copy, const std::string& copyName) {
    LastFailure failure;
    std::int64_t expectedSize = 0;
    if (old) {
      // Only the entry and what moves behind it count, as if the page were extended in place.
      if (!CopyRange(run, *old, copy, buffer, 0, old->insertAt, Direct, failure)) {
        return failure.Or(Status::EndOfFile(), PageName, "Lesen");
      }
      failure.Keep(WriteText(run.page, copy, entry, Counted));
      if (!CopyRange(run, *old, copy, buffer, old->insertAt, old->size, Counted, failure)) {
        return failure.Or(Status::EndOfFile(), PageName, "Lesen");
      }
      // All of it is read: the page may be renamed over, which some systems refuse while it is open.
      failure.Keep(old->file.Close());
      expectedSize = old->size + OverviewEntryLength;
    } else {
      for (std::string_view text : {HeadText1, HeadText2})
        failure.Keep(WriteText(run.page, copy, text, Counted));
      failure.Keep(WriteText(run.page, copy, entry, Counted));
      for (std::string_view text : {FooterText1, FooterText2Start, OverviewCredit, FooterText2End}) {
        failure.Keep(WriteText(run.page, copy, text, Counted));
      }
      expectedSize = OverviewEmptyLength + OverviewEntryLength;
    }
    // The position counts only the bytes the file layer took; the replacement's sync then makes the held
    // ones reach the disk before the copy may take the page's place.
    if (copy.Position() == expectedSize) return Status();
    return failure.Or(Status::ShortWrite(), copyName, "Schreiben");
  };
  const auto permissions = old ? std::optional<std::uint32_t>(old->permissions) : std::nullopt;
  const Status replaced = prepared ? PrepareWholeFile(run.page.files, PageName, write, permissions, *prepared)
                                   : ReplaceWholeFile(run.page.files, PageName, write, permissions);
  if (replaced.IsOk()) return Status();
  return PageFailure(old == nullptr, replaced);
}

// `prepared`: the caller holds the lock, and the merged page waits there.
Status UpdatePage(OverviewRun& run, bool showStatusLines, PreparedCopy* prepared) {
  FileSystem& fs = run.page.files;

  std::unique_ptr<FileLock> lock;
  if (!prepared) {
    const Status locked = TakeSiteLock(fs, run.screen, !showStatusLines, lock);
    if (!lock) {
      if (showStatusLines) ShowStatusLine(run.screen, MergingStatus);
      return Status::Refused(SiteLockProblem(locked, PageName + " bleibt unver\u00e4ndert."));
    }
  }
  // A copy reserved for the merge has its name already.
  if (!prepared || !prepared->reserved) RemoveStaleCopies(fs);

  const ShortString entry = MakeEntry(run);
  OldPage old;
  bool missing = false;
  const Status opened = OpenOldPage(fs, old, missing);
  if (showStatusLines) {
    if (opened.IsOk() && missing) ShowStatusLine(run.screen, CreatingStatus);
    ShowStatusLine(run.screen, MergingStatus);
  }
  if (!opened.IsOk()) return opened;

  if (entry.size() != static_cast<std::size_t>(OverviewEntryLength)) {
    // The run derives names of fixed widths; an entry of another length would break the page's layout.
    return Status::Refused("Jahr, Monat oder Verzeichnisname der Ausgabe " + ShownPath(run.issue.issueName) +
                           " haben nicht die erwartete L\u00e4nge; sie wird nicht in " + PageName +
                           " eingetragen.");
  }

  BlockBuffer buffer(run);
  if (missing) {
    run.merge.tailStart = static_cast<std::int32_t>(OverviewHeadLength);
    run.merge.tailLength = static_cast<std::int32_t>(OverviewFooterLength);
    return ReplacePage(run, nullptr, buffer, entry, prepared);
  }

  if (Status placed = FindPlace(run, old, buffer); !placed.IsOk()) return placed;
  if (old.listed) return Status();
  // Where the tail that moves back begins and how long it is (held in 32 bits).
  run.merge.tailStart = static_cast<std::int32_t>(old.insertAt);
  run.merge.tailLength = static_cast<std::int32_t>(old.size - old.insertAt);
  return ReplacePage(run, &old, buffer, entry, prepared);
}

}  // namespace

Status UpdateOverviewPage(ScreenRow& screen, PageOutput& page, const IssueNames& issue, OverviewMerge& merge) {
  OverviewRun run{screen, page, issue, merge};
  return UpdatePage(run, true, nullptr);
}

void AnnounceOverviewUpdate(ScreenRow& screen, FileSystem& files) {
  if (!FileExists(files, PageName)) ShowStatusLine(screen, CreatingStatus);
  ShowStatusLine(screen, MergingStatus);
}

Status PrepareOverviewPage(ScreenRow& screen, PageOutput& page, const IssueNames& issue, OverviewMerge& merge,
                           PreparedCopy& copy) {
  OverviewRun run{screen, page, issue, merge};
  // A copy reserved for the page keeps its name: the merged page is written into it.
  if (!copy.reserved || copy.name != PageName) copy = PreparedCopy{PageName, {}};
  return UpdatePage(run, false, &copy);
}

}  // namespace kleinweb

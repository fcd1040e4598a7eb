#include "publish/page_files.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/background_thread.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "publish/temporary_slots.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

// Threads the pages are written by at most, beside the run's own: a page is written while the next
// one is converted, and two pages can be written side by side.
constexpr int PageWriteLanes = 2;

constexpr TemporarySlot NamedPageSlots[] = {TemporarySlot::NamedPage1, TemporarySlot::NamedPage2,
                                            TemporarySlot::NamedPage3};

std::string AdPageName(const PageOutput& page, std::int32_t number) {
  std::string name = std::to_string(number);
  name += page.adPageSuffix;
  return name;
}

std::string FinalPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  path += '/';
  path += name;
  return HostPath(path);
}

void CreatePage(PageOutput& page, std::string_view directory, ByteFile& file, std::string_view name) {
  if (!page.pageGroup.IsOpen()) {
    file.Create(page.files, FinalPath(directory, name));
    return;
  }
  file.Create(page.files, page.pageGroup.MemberPath(name), true);
  file.WriteBehind(&page.writesBehind);
}

// Starts the writer behind the pages on the host's disk when a processor is free for it: elsewhere
// (a file system in memory, one processor) the run writes its pages itself.
void StartPageWrites(PageOutput& page) {
  if (page.writesBehind.Running() || !page.files.IsHostDisk()) return;
  const int spare = ProcessorsAvailable() - 1;
  if (spare < 1 || !ProcessorIdleNow()) return;
  page.writesBehind.Start(std::min(spare, PageWriteLanes));
}

// Every page the run wrote, in the order they take their places.
template <typename Visit>
void ForEachPage(const PageOutput& page, Visit visit) {
  for (std::int32_t number = 1; number <= page.pageNumber && !page.adPageSuffix.empty(); ++number) {
    visit(AdPageName(page, number));
  }
  for (auto name = page.namedPages.rbegin(); name != page.namedPages.rend(); ++name) visit(*name);
}

// Removes a temporary page; false when it is still there.
bool RemovePage(FileSystem& fs, const std::string& member) {
  const Status removed = fs.Remove(member);
  return removed.IsOk() || removed.IsSystem(ENOENT);
}

// `allGone`: no member is left, so the lock file goes too; otherwise it stays for the next run.
void ForgetPages(PageOutput& page, bool allGone) {
  ForgetTemporarySeries();
  for (TemporarySlot slot : NamedPageSlots) ForgetTemporaryPath(slot);
  if (allGone) page.pageGroup.Release();
  else page.pageGroup.Abandon();
  ForgetTemporaryPath(TemporarySlot::PageLock);
  page.namedPages.clear();
}

}  // namespace

Status OpenPageGroup(PageOutput& page, std::string_view directory) {
  // What a killed run of an earlier version left beside the pages.
  RemoveLeftoverGroups(page.files, HostPath(directory));
  if (Status provided = ProvideIssueWorkFolder(page.files, directory); !provided.IsOk()) return provided;
  // The work folder's leftovers are cleared before the run makes its first group there
  // (RemoveLeftoverGroupsOfSite), not here, where the run's own group of the index stands.
  const std::string workFolder = IssueWorkFolder(directory);
  StopSignalBlock block;
  if (Status created = page.pageGroup.Create(page.files, workFolder); !created.IsOk()) return created;
  NoteTemporaryPath(TemporarySlot::PageLock, page.pageGroup.LockPath());
  StartPageWrites(page);
  return Status();
}

void FinishPageWrites(PageOutput& page) { page.writesBehind.Finish(); }

void CreateAdPage(PageOutput& page, std::string_view directory, std::string_view suffix) {
  if (page.adPageSuffix != suffix) {
    page.adPageSuffix = suffix;
    if (page.pageGroup.IsOpen()) NoteTemporarySeries(page.pageGroup.MemberPath(""), suffix);
  }
  // Noted before it exists, and created with stop signals held back: a stop finds the page either not
  // yet noted and not made, or noted and made (on Windows the handler runs beside this thread).
  StopSignalBlock block;
  SetTemporarySeriesCount(page.pageNumber);
  CreatePage(page, directory, page.pageFile, AdPageName(page, page.pageNumber));
}

void CreateNamedPage(PageOutput& page, std::string_view directory, ByteFile& file, std::string_view name) {
  StopSignalBlock block;
  if (page.pageGroup.IsOpen() && page.namedPages.size() < std::size(NamedPageSlots)) {
    NoteTemporaryPath(NamedPageSlots[page.namedPages.size()], page.pageGroup.MemberPath(name));
    page.namedPages.emplace_back(name);
  }
  CreatePage(page, directory, file, name);
}

std::vector<std::string> WrittenPages(const PageOutput& page) {
  std::vector<std::string> names;
  ForEachPage(page, [&](const std::string& name) { names.push_back(name); });
  return names;
}

std::string PagePath(std::string_view directory, std::string_view name) { return FinalPath(directory, name); }

Status CloseCommittedPages(PageOutput& page) {
  if (!page.pageGroup.IsOpen()) return Status();
  ForgetTemporarySeries();
  for (TemporarySlot slot : NamedPageSlots) ForgetTemporaryPath(slot);
  const std::string lockPath = page.pageGroup.LockPath();
  Status released = page.pageGroup.Release();
  ForgetTemporaryPath(TemporarySlot::PageLock);
  page.namedPages.clear();
  if (released.IsOk()) return released;
  return std::move(released).At(lockPath, "L\u00F6schen");
}

void DiscardPages(PageOutput& page) {
  FinishPageWrites(page);
  if (!page.pageGroup.IsOpen()) return;
  FileSystem& fs = page.files;
  bool allGone = true;
  ForEachPage(page, [&](const std::string& name) {
    allGone = RemovePage(fs, page.pageGroup.MemberPath(name)) && allGone;
  });
  ForgetPages(page, allGone);
}

}  // namespace kleinweb

#include "publish/page_files.h"

#include <cerrno>
#include <iterator>

#include "platform/io_status.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"

namespace kleinweb {

namespace {

constexpr TemporarySlot NamedPageSlots[] = {TemporarySlot::NamedPage1, TemporarySlot::NamedPage2,
                                            TemporarySlot::NamedPage3};

std::string AdPageName(const RunState& run, std::int32_t page) {
  std::string name = std::to_string(page);
  name += run.adPageSuffix;
  return name;
}

std::string FinalPath(const RunState& run, std::string_view name) {
  std::string path = run.issueName;
  path += '/';
  path += name;
  return HostPath(path);
}

void CreatePage(RunState& run, ByteFile& file, std::string_view name) {
  if (!run.pageGroup.IsOpen()) {
    file.Create(FinalPath(run, name));
    return;
  }
  file.Create(run.pageGroup.MemberPath(name), true);
}

// Every page the run wrote, in the order they take their places.
template <typename Visit>
void ForEachPage(const RunState& run, Visit visit) {
  for (std::int32_t page = 1; page <= run.pageNumber && !run.adPageSuffix.empty(); ++page) {
    visit(AdPageName(run, page));
  }
  for (auto name = run.namedPages.rbegin(); name != run.namedPages.rend(); ++name) visit(*name);
}

// Removes a temporary page; false when it is still there.
bool RemovePage(FileSystem& fs, const std::string& member) {
  const int code = fs.Remove(member);
  return code == 0 || code == ENOENT;
}

// `allGone`: no member is left, so the lock file goes too; otherwise it stays for the next run.
void ForgetPages(RunState& run, bool allGone) {
  ForgetTemporarySeries();
  for (TemporarySlot slot : NamedPageSlots) ForgetTemporaryPath(slot);
  if (allGone) run.pageGroup.Release();
  else run.pageGroup.Abandon();
  ForgetTemporaryPath(TemporarySlot::PageLock);
  run.namedPages.clear();
  TakePendingIoError();
}

}  // namespace

int OpenPageGroup(RunState& run) {
  const std::string directory = HostPath(run.issueName);
  RemoveLeftoverGroups(directory);
  StopSignalBlock block;
  if (int code = run.pageGroup.Create(directory)) return code;
  NoteTemporaryPath(TemporarySlot::PageLock, run.pageGroup.LockPath());
  return 0;
}

void CreateAdPage(RunState& run, std::string_view suffix) {
  if (run.adPageSuffix != suffix) {
    run.adPageSuffix = suffix;
    if (run.pageGroup.IsOpen()) NoteTemporarySeries(run.pageGroup.MemberPath(""), suffix);
  }
  // Noted before it exists: a signal between the two removes a name that no other run can hold.
  SetTemporarySeriesCount(run.pageNumber);
  CreatePage(run, run.pageFile, AdPageName(run, run.pageNumber));
}

void CreateNamedPage(RunState& run, ByteFile& file, std::string_view name) {
  if (run.pageGroup.IsOpen() && run.namedPages.size() < std::size(NamedPageSlots)) {
    NoteTemporaryPath(NamedPageSlots[run.namedPages.size()], run.pageGroup.MemberPath(name));
    run.namedPages.emplace_back(name);
  }
  CreatePage(run, file, name);
}

bool CommitPages(RunState& run, std::string& problem) {
  if (!run.pageGroup.IsOpen()) return true;
  FileSystem& fs = ActiveFileSystem();
  bool committed = true;
  bool allGone = true;
  // A stop signal waits until every page has its place, so that the issue is not left half old, half new.
  StopSignalBlock block;
  ForEachPage(run, [&](const std::string& name) {
    const std::string member = run.pageGroup.MemberPath(name);
    if (committed) {
      if (int code = fs.Rename(member, FinalPath(run, name))) {
        problem = DescribeIoFailure(IoFailure{member, "Umbenennen", code}) + " (nach " +
                  ShownPath(FinalPath(run, name)) + ")";
        committed = false;
      } else {
        return;
      }
    }
    allGone = RemovePage(fs, member) && allGone;
  });
  ForgetPages(run, allGone);
  return committed;
}

void DiscardPages(RunState& run) {
  if (!run.pageGroup.IsOpen()) return;
  FileSystem& fs = ActiveFileSystem();
  bool allGone = true;
  ForEachPage(run, [&](const std::string& name) { allGone = RemovePage(fs, run.pageGroup.MemberPath(name)) && allGone; });
  ForgetPages(run, allGone);
}

}  // namespace kleinweb

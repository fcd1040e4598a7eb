/*
 * Gives the pages of one issue temporary names while they are written, then moves them to their
 * final names or removes them. OpenPageGroup has to come first, since an open group is what makes
 * CreatePage choose temporary names; CommitPages or DiscardPages ends the group. Both rebuild the
 * list of pages from run.pageNumber and FramePages instead of keeping one, so ad pages must be
 * numbered from 1 without gaps.
 */
#include "run/page_files.h"

#include <cerrno>

#include "platform/io_status.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"
#include "text/number_format.h"

namespace kleinweb {

namespace {

constexpr std::string_view AdPageSuffix = ".htm";

struct FramePage {
  std::string_view name;
  TemporarySlot slot;
};
// In the order they take their places: the frameset, which names the other two, last.
constexpr FramePage FramePages[] = {
    {CategoryIndexPageName, TemporarySlot::CategoryIndex},
    {ContentsPageName, TemporarySlot::Contents},
    {FramesetPageName, TemporarySlot::Frameset},
};

std::string AdPageName(std::int32_t page) {
  std::string name = FormatWhole(static_cast<double>(page));
  name += AdPageSuffix;
  return name;
}

std::string FinalPath(const RunState& run, std::string_view name) {
  std::string path = run.issueName;
  path += '/';
  path += name;
  return HostPath(path);
}

// The group's state decides the target: without a group the final path is opened directly, and a
// later commit or discard returns at once.
void CreatePage(RunState& run, ByteFile& file, std::string_view name) {
  if (!run.pageGroup.IsOpen()) {
    file.Create(FinalPath(run, name));
    return;
  }
  file.Create(run.pageGroup.MemberPath(name), true);
}

void ForgetPages() {
  ForgetTemporarySeries();
  for (const FramePage& frame : FramePages) ForgetTemporaryPath(frame.slot);
}

// The lock file's note is dropped only after the release, so a stop signal in between still finds
// its path.
void ReleaseGroup(RunState& run) {
  run.pageGroup.Release();
  ForgetTemporaryPath(TemporarySlot::PageLock);
  TakePendingIoError();
}

}  // namespace

int OpenPageGroup(RunState& run) {
  const std::string directory = HostPath(run.issueName);
  RemoveLeftoverGroups(directory);
  // Without the block, a signal between creating the lock file and noting it would leave the file
  // behind.
  StopSignalBlock block;
  if (int code = run.pageGroup.Create(directory)) return code;
  NoteTemporaryPath(TemporarySlot::PageLock, run.pageGroup.LockPath());
  // An empty member name yields the shared prefix; with page 12 the noted series gives prefix,
  // "12" and ".htm", the same path as MemberPath("12.htm").
  const std::string prefix = run.pageGroup.MemberPath("");
  NoteTemporarySeries(prefix, AdPageSuffix);
  for (const FramePage& frame : FramePages) NoteTemporaryPath(frame.slot, prefix + std::string(frame.name));
  return 0;
}

void CreateAdPage(RunState& run) {
  // Noted before it exists: a signal between the two removes a name that no other run can hold.
  SetTemporarySeriesCount(run.pageNumber);
  CreatePage(run, run.pageFile, AdPageName(run.pageNumber));
}

void CreateFramePage(RunState& run, ByteFile& file, std::string_view name) { CreatePage(run, file, name); }

bool CommitPages(RunState& run, std::string& problem) {
  if (!run.pageGroup.IsOpen()) return true;
  FileSystem& fs = ActiveFileSystem();
  bool committed = true;
  // A stop signal waits until every page has its place, so that the issue is not left half old, half new.
  {
    StopSignalBlock block;
    auto move = [&](std::string_view name) {
      // After the first failed rename the remaining calls only delete. If page 2 of 3 fails, the
      // new 1.htm stays in place, while pages 2 and 3 and the frame pages lose their temporary
      // files.
      if (!committed) {
        fs.Remove(run.pageGroup.MemberPath(name));
        return;
      }
      if (int code = fs.Rename(run.pageGroup.MemberPath(name), FinalPath(run, name))) {
        problem = DescribeIoFailure(IoFailure{run.pageGroup.MemberPath(name), "Umbenennen", code}) +
                  " (nach " + ShownPath(FinalPath(run, name)) + ")";
        committed = false;
        fs.Remove(run.pageGroup.MemberPath(name));
      }
    };
    for (std::int32_t page = 1; page <= run.pageNumber; ++page) move(AdPageName(page));
    for (const FramePage& frame : FramePages) move(frame.name);
    ForgetPages();
    ReleaseGroup(run);
  }
  return committed;
}

void DiscardPages(RunState& run) {
  if (!run.pageGroup.IsOpen()) return;
  FileSystem& fs = ActiveFileSystem();
  for (std::int32_t page = 1; page <= run.pageNumber; ++page) fs.Remove(run.pageGroup.MemberPath(AdPageName(page)));
  for (const FramePage& frame : FramePages) fs.Remove(run.pageGroup.MemberPath(frame.name));
  ForgetPages();
  ReleaseGroup(run);
}

}  // namespace kleinweb

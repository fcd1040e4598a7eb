// The whole conversion, in memory, on a small issue whose table and memo bytes are mutated, optionally
// with one failing file operation. Whatever the input, the run ends with 0 or 2, leaves no temporary
// index, reports every injected failure with 2, and a run that ends with 2 leaves the overview page as
// it was; a run that ends with 0 has listed its issue once and written its frame pages.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "publish/work_folder.h"
#include "run/run_driver.h"
#include "site/classic/overview_page.h"
#include "site/classic/site_assets.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "walk/run_state.h"

namespace kleinweb::fuzz {

namespace {

// The operations that may fail, and on which files. A close of a file that was only read loses nothing,
// so closes fail only on the outputs.
struct FaultKind {
  FaultOp op;
  const char* pattern;
};
const FaultKind faultKinds[] = {{FaultOp::Open, ""},          {FaultOp::Create, ""},
                                {FaultOp::Read, ""},          {FaultOp::Write, ""},
                                {FaultOp::Close, "1997_01/*"}, {FaultOp::Rename, ""},
                                {FaultOp::MakeDirectory, ""}, {FaultOp::Lock, ""},
                                {FaultOp::Size, ""},          {FaultOp::Sync, ""},
                                {FaultOp::Truncate, ""},      {FaultOp::Close, "bku.htm.tmp*"}};
constexpr int FaultKindCount = sizeof(faultKinds) / sizeof(faultKinds[0]);

const char* const pageSizes[] = {nullptr, "0", "1", "300"};

// An overview page that lists 12/1996 and 03/1997, made by the merge itself so that its footer is the
// program's own.
const std::string& ExistingOverviewPage() {
  static const std::string page = [] {
    MemoryFileSystem memory;
    CapturedTerminal screen(false);
    TextScreen runScreen(screen);
    for (const char* issue : {"1996_12", "1997_03"}) {
      RunState run{memory, runScreen};
      OverviewMerge merge;
      ReserveBuffers(run.page);
      run.issue.issueName = issue;
      run.issue.issueYear = std::string(issue, 4);
      run.issue.issueMonth = std::string(issue + 5, 2);
      UpdateOverviewPage(run.screen, run.page, run.issue, merge);
      ReleaseBuffers(run.page);
    }
    return memory.FileBytes("bku.htm");
  }();
  return page;
}

std::uint32_t U32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsTemporaryIndex(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return PathMatches("TEMP*.NDX", name);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

int ConversionOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ConversionHeaderLength) return 0;
  const std::uint8_t options = data[0];
  const int faultSelector = data[1];
  const std::int64_t faultIndex = data[2] == 0 ? 1 : data[2];
  const std::size_t rest = size - ConversionHeaderLength;
  const std::size_t tableLength = std::min<std::size_t>(U32(data + 3), rest);
  const std::string table(reinterpret_cast<const char*>(data) + ConversionHeaderLength, tableLength);
  const std::string memo(reinterpret_cast<const char*>(data) + ConversionHeaderLength + tableLength, rest - tableLength);
  const bool overviewBefore = (options & 4) != 0;
  const bool categoriesMissing = (options & 8) != 0;

  static const SampleIssue sample = MakeSampleIssue();
  const std::string& oldOverview = ExistingOverviewPage();
  MemoryFileSystem memory;
  if (!categoriesMissing) memory.PutFile("stamm/RUBRIK.DBF", sample.categoryTable);
  memory.PutFile("archiv/1997-01.DBF", table);
  memory.PutFile("archiv/1997-01.DBT", memo);
  if (overviewBefore) memory.PutFile("bku.htm", oldOverview);
  const std::vector<std::string> inputs = memory.FileNames();

  FaultyFileSystem faulty(memory);
  FaultOp faultKind = FaultOp::Open;
  if (faultSelector != 0) {
    const FaultKind& kind = faultKinds[(faultSelector - 1) % FaultKindCount];
    faultKind = kind.op;
    faulty.FailNth(kind.op, kind.pattern, faultIndex, faultSelector % 2 ? EIO : ENOSPC);
  }
  CapturedTerminal screen(false);

  std::string program = "kleinweb", masterDir = "stamm", issuePath = "archiv\\1997-01";
  std::string pageSize = pageSizes[options & 3] ? pageSizes[options & 3] : "";
  std::vector<char*> argv = {program.data(), masterDir.data(), issuePath.data()};
  if (pageSizes[options & 3]) argv.push_back(pageSize.data());
  argv.push_back(nullptr);
  const int exitCode =
      RunConversion(static_cast<int>(argv.size() - 1), argv.data(), Environment{faulty, screen, HostFileSystem()});
  const bool faultFired = faulty.InjectedFailures() > 0;

  FUZZ_CHECK(exitCode == ExitSuccess || exitCode == ExitFailed);
  for (const std::string& name : memory.FileNames()) FUZZ_CHECK(!IsTemporaryIndex(name));
  // The inputs are only read.
  FUZZ_CHECK(memory.FileBytes("archiv/1997-01.DBF") == table);
  FUZZ_CHECK(memory.FileBytes("archiv/1997-01.DBT") == memo);
  if (!categoriesMissing) FUZZ_CHECK(memory.FileBytes("stamm/RUBRIK.DBF") == sample.categoryTable);
  // A failed file operation is never a successful run.
  if (faultFired && exitCode != ExitFailed) {
    std::fprintf(stderr, "the failure injected at %s was not reported\n", faulty.InjectedPaths().front().c_str());
  }
  if (faultFired) FUZZ_CHECK(exitCode == ExitFailed);
  if (categoriesMissing) FUZZ_CHECK(exitCode == ExitFailed);

  if (exitCode == ExitFailed) {
    FUZZ_CHECK(memory.HasFile("bku.htm") == overviewBefore);
    if (overviewBefore) FUZZ_CHECK(memory.FileBytes("bku.htm") == oldOverview);
  } else {
    const std::string overview = memory.FileBytes("bku.htm");
    FUZZ_CHECK(Occurrences(overview, "\"1997_01/inhalt.htm\"") == 1);
    if (overviewBefore) {
      std::size_t before = overview.find("1996_12/"), ours = overview.find("1997_01/"), after = overview.find("1997_03/");
      FUZZ_CHECK(before != std::string::npos && after != std::string::npos);
      FUZZ_CHECK(before < ours && ours < after);
      FUZZ_CHECK(overview.size() == oldOverview.size() + 44);
    }
    for (const char* page : {"1997_01/inhalt.htm", "1997_01/il.htm", "1997_01/ir.htm"}) {
      FUZZ_CHECK(memory.HasFile(page));
    }
    const std::string contents = memory.FileBytes("1997_01/il.htm");
    FUZZ_CHECK(contents.size() >= 14 && contents.compare(contents.size() - 14, 14, "</BODY></HTML>") == 0);
  }
  // Nothing is written outside the issue directory but the overview page, the files its pages link
  // to (and a lock beside it, and the work folder's mark that its places of earlier layouts are clear).
  for (const std::string& name : memory.FileNames()) {
    bool input = false;
    for (const std::string& in : inputs) input = input || in == name;
    for (std::string_view asset : ClassicAssetNames) input = input || name == asset;
    FUZZ_CHECK(input || name == "bku.htm" || name == LayoutMarkName || name.rfind("1997_01/", 0) == 0 ||
               name.find("lock") != std::string::npos || (faultFired && faultKind == FaultOp::Rename));
  }
  return 0;
}

}  // namespace kleinweb::fuzz

#ifndef KLEINWEB_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kleinweb::fuzz::ConversionOneInput(data, size);
}
#endif

// The overview merge on an arbitrary existing bku.htm, with or without a failing file operation. A merge
// that reports success leaves exactly the old page with the issue's 44-byte entry at its place (or the
// old page when the issue is listed already); a merge that reports failure leaves the page as it was.
//
// Input: byte 0 bit 0 = a bku.htm exists, bits 1-4 = the kind of operation that fails (0: none);
// byte 1 = which matching operation fails, from 1; bytes 2-5 the issue's year, bytes 6-7 its month; the
// rest is the existing page.
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "site/classic/overview_page.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"
#include "walk/run_state.h"

namespace kleinweb::fuzz {

namespace {

constexpr std::size_t InputHeaderLength = 8;
constexpr std::size_t HeadLength = 120, EntryLength = 44, FooterLength = 200;
constexpr std::size_t EntryMonthAt = 33, EntryYearAt = 36;
// The page's head, byte for byte (ISO-8859-1).
constexpr std::string_view PageHead =
    "<HTML><HEAD><TITLE>Bastel-Kurier Ausgaben\xFC" "bersicht</TITLE></HEAD>"
    "<BODY BACKGROUND=\"back.jpg\"><IMG SRC=\"bku.gif\"><BR><DL>";

const FaultOp faultKinds[] = {FaultOp::Open, FaultOp::Create, FaultOp::Read,  FaultOp::Write,
                              FaultOp::Close, FaultOp::Rename, FaultOp::Sync, FaultOp::Size,
                              FaultOp::Truncate, FaultOp::Lock, FaultOp::SetPermissions, FaultOp::Remove};
constexpr int FaultKindCount = sizeof(faultKinds) / sizeof(faultKinds[0]);

bool HasLayout(const std::string& page) {
  return page.size() >= HeadLength + FooterLength && (page.size() - HeadLength - FooterLength) % EntryLength == 0 &&
         std::string_view(page).substr(0, HeadLength) == PageHead;
}

// The merge worked out on the page's layout: the entry before the first later issue, at the end of the
// list when none is later, or nothing when the same year and month are listed.
std::string ExpectedMerge(const std::string& page, const std::string& entry, const std::string& year,
                          const std::string& month) {
  std::size_t at = HeadLength;
  for (; at + FooterLength < page.size(); at += EntryLength) {
    std::string listedYear = page.substr(at + EntryYearAt, 4), listedMonth = page.substr(at + EntryMonthAt, 2);
    auto compare = [](const std::string& a, const std::string& b) {
      return std::string_view(a).compare(std::string_view(b));  // bytes as unsigned values
    };
    int byYear = compare(listedYear, year);
    int order = byYear != 0 ? byYear : compare(listedMonth, month);
    if (order == 0) return page;
    if (order > 0) break;
  }
  return page.substr(0, at) + entry + page.substr(at);
}

}  // namespace

int OverviewOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < InputHeaderLength) return 0;
  const bool pageExists = (data[0] & 1) != 0;
  const int faultSelector = (data[0] >> 1) & 0x0F;
  const std::int64_t faultIndex = data[1] == 0 ? 1 : data[1];
  auto nameByte = [](std::uint8_t b) {
    // The run refuses issue names with a separator in year or month; nothing else is excluded.
    return b == '/' || b == '\\' || b == 0 ? '0' : static_cast<char>(b);
  };
  std::string year, month;
  for (int i = 2; i < 6; ++i) year += nameByte(data[i]);
  for (int i = 6; i < 8; ++i) month += nameByte(data[i]);
  const std::string oldPage(reinterpret_cast<const char*>(data) + InputHeaderLength, size - InputHeaderLength);

  MemoryFileSystem memory;
  if (pageExists) memory.PutFile("bku.htm", oldPage);
  FaultyFileSystem faulty(memory);
  if (faultSelector != 0) {
    faulty.FailNth(faultKinds[(faultSelector - 1) % FaultKindCount], "", faultIndex, faultSelector % 2 ? EIO : ENOSPC);
  }
  CapturedTerminal screen(false);
  TextScreen runScreen(screen);

  RunState run{faulty, runScreen};

  OverviewMerge merge;
  FUZZ_CHECK(ReserveBuffers(run.page));
  run.screen.statusRow = 3;
  run.issue.issueYear = year;
  run.issue.issueMonth = month;
  run.issue.issueName = year + "_" + month;
  const Status mergedStatus = UpdateOverviewPage(run.screen, run.page, run.issue, merge);
  const bool merged = mergedStatus.IsOk();
  const std::string problem = merged ? std::string() : mergedStatus.Describe();
  ReleaseBuffers(run.page);
  const bool faultFired = faulty.InjectedFailures() > 0;
  const std::string entry =
      "<DD><A HREF=\"" + run.issue.issueName + "/inhalt.htm\">" + month + "/" + year + "</A>";
  FUZZ_CHECK(entry.size() == EntryLength);

  if (!merged) {
    FUZZ_CHECK(!problem.empty());
    if (pageExists) {
      FUZZ_CHECK(memory.HasFile("bku.htm"));
      FUZZ_CHECK(memory.FileBytes("bku.htm") == oldPage);
    } else {
      // Either no page, or the new empty page that was made before the merge failed.
      FUZZ_CHECK(!memory.HasFile("bku.htm") || HasLayout(memory.FileBytes("bku.htm")));
    }
    // Without a fault only a page of another layout is refused.
    FUZZ_CHECK(faultFired || (pageExists && !HasLayout(oldPage)));
  } else {
    FUZZ_CHECK(memory.HasFile("bku.htm"));
    const std::string page = memory.FileBytes("bku.htm");
    if (pageExists) {
      FUZZ_CHECK(HasLayout(oldPage));
      FUZZ_CHECK(page == ExpectedMerge(oldPage, entry, year, month));
    } else {
      FUZZ_CHECK(page.size() == HeadLength + EntryLength + FooterLength);
      FUZZ_CHECK(page.substr(0, HeadLength) == PageHead);
      FUZZ_CHECK(page.substr(HeadLength, EntryLength) == entry);
    }
  }
  // Nothing but the page itself (and a lock beside it) remains; no half-written copy, unless its removal
  // was the operation that failed.
  const bool removeFailed = faultFired && faultKinds[(faultSelector - 1) % FaultKindCount] == FaultOp::Remove;
  for (const std::string& name : removeFailed ? std::vector<std::string>() : memory.FileNames()) {
    FUZZ_CHECK(name == "bku.htm" || name.find("lock") != std::string::npos || name.find("LOCK") != std::string::npos);
  }
  return 0;
}

}  // namespace kleinweb::fuzz

#ifndef KLEINWEB_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kleinweb::fuzz::OverviewOneInput(data, size);
}
#endif

// Writes the fuzz targets' seed corpus: kleinweb_fuzz_seeds DIR writes DIR/<target>/<name> for the
// targets table, memo, overview and conversion. The files are committed under fuzz/corpus/; run this
// again after a change of the input layouts in fuzz_support.h or the targets.
#include <sys/stat.h>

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
#include "site/classic/overview_page.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb::fuzz {
namespace {

std::string outputRoot;
int failures = 0;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::string dir = outputRoot + "/" + target;
  ::mkdir(outputRoot.c_str(), 0777);
  ::mkdir(dir.c_str(), 0777);
  if (!tools::WriteWholeFile(dir + "/" + name, bytes)) {
    std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
    ++failures;
  }
}

void PutU16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void TableSeeds() {
  SampleIssue issue = MakeSampleIssue();
  Seed("table", "issue", issue.issueTable);
  Seed("table", "categories", issue.categoryTable);
  Seed("table", "issue_40_ads", MakeSampleIssue(40).issueTable);
  Seed("table", "empty", MakeSampleIssue(0).issueTable);
  // No end-of-file byte behind the last record: sound.
  Seed("table", "no_eof_byte", issue.categoryTable.substr(0, issue.categoryTable.size() - 1));
  // Unusual names: a tenth name byte, a NUL inside the name, two fields of one name, lower case.
  tools::DbfWriter names({{"Titelthema", 'C', 5}, {std::string("Ab\0Cd", 5), 'C', 3}, {"Name", 'C', 2},
                          {"Name", 'C', 4}, {"aktanznr", 'C', 16}});
  names.AddRecord({"Titel", "xyz", "ab", "abcd", "1997010 0101-001"});
  names.AddRecord({"", "", "", "", ""}, true);
  Seed("table", "names", names.Bytes());
  // A header length that is not 32 x (fields + 1) + 1: two bytes more before the first record.
  std::string odd = issue.categoryTable;
  std::size_t headerLength = static_cast<std::uint8_t>(odd[8]) | static_cast<std::uint8_t>(odd[9]) << 8;
  odd.insert(headerLength, "\r\r");
  PutU16(odd, 8, static_cast<std::uint32_t>(headerLength + 2));
  Seed("table", "long_header", odd);
  // Damaged: cut inside the records, cut inside the header.
  Seed("table", "cut_records", issue.issueTable.substr(0, issue.issueTable.size() - 40));
  Seed("table", "cut_header", issue.issueTable.substr(0, 31));
}

// Memo target input: flags, repeat selector, block (s16 LE), offset inside the block, body.
std::string MemoInput(bool listing, std::uint8_t repeats, std::int16_t block, std::uint8_t extra,
                      const std::string& body) {
  std::string out;
  out += static_cast<char>(listing ? 1 : 0);
  out += static_cast<char>(repeats);
  out += static_cast<char>(static_cast<std::uint16_t>(block) & 0xFF);
  out += static_cast<char>(static_cast<std::uint16_t>(block) >> 8);
  out += static_cast<char>(extra);
  return out + body;
}

void MemoSeeds() {
  SampleIssue issue = MakeSampleIssue();
  for (std::int16_t block = 1; block <= 6; ++block) {
    Seed("memo", "sample_block_" + std::to_string(block), MemoInput(false, 0, block, 0, issue.memoFile));
  }
  Seed("memo", "sample_in_listing", MemoInput(true, 0, 2, 0, issue.memoFile));
  Seed("memo", "offset_zero", MemoInput(false, 0, 0, 0, issue.memoFile));
  Seed("memo", "past_the_end", MemoInput(false, 0, 40, 0, issue.memoFile));
  Seed("memo", "negative", MemoInput(false, 0, -1, 0, issue.memoFile));
  // One memo of many blocks without an end byte: repeated, it runs across the 65528-byte reads.
  std::string text;
  for (int i = 0; i < 15; ++i) text += "Zeile \x84\x94\x81 <&> \"x\"\r\n";
  text += "\r#PROGEIN\r\nlisting\r\n\r#PROGA";
  Seed("memo", "long_memo", MemoInput(false, 0xFF, 0, 1, text));
  // A marker that ends right at a block end, then the skipped byte.
  std::string marker(512 - 9, 'a');
  marker += "\r#PROGEIN";
  marker += "X";
  marker += "\r#PROGAUSYtext\x1A";
  Seed("memo", "marker_at_block_end", MemoInput(false, 0, 0, 1, std::string(511, ' ') + marker));
  Seed("memo", "controls", MemoInput(false, 0, 0, 1, std::string("\x01\x08\x09\x0A\x0B\x0C\x0D\x0E\x1B\x7F\x80\x9F\xA0\xA1\xFF\x1A")));
}

// A page made by the merge itself from a list of issues.
std::string OverviewPage(const std::vector<std::string>& issues) {
  MemoryFileSystem memory;
  CapturedTerminal screen(false);
  TextScreen runScreen(screen);
  for (const std::string& issue : issues) {
    RunState run{memory, runScreen};
    OverviewMerge merge;
    ReserveBuffers(run.page);
    run.issue.issueName = issue;
    run.issue.issueYear = issue.substr(0, 4);
    run.issue.issueMonth = issue.substr(5, 2);
    if (const Status merged = UpdateOverviewPage(run.screen, run.page, run.issue, merge); !merged.IsOk()) {
      std::fprintf(stderr, "merge of %s failed: %s\n", issue.c_str(), merged.Describe().c_str());
      ++failures;
    }
    ReleaseBuffers(run.page);
  }
  return memory.FileBytes("bku.htm");
}

// Overview target input: flags (bit 0 page exists, bits 1-4 fault kind), fault index, year, month, page.
std::string OverviewInput(bool exists, int fault, std::uint8_t index, const std::string& issue, const std::string& page) {
  std::string out;
  out += static_cast<char>((exists ? 1 : 0) | fault << 1);
  out += static_cast<char>(index);
  out += issue.substr(0, 4) + issue.substr(5, 2);
  return out + page;
}

void OverviewSeeds() {
  std::string two = OverviewPage({"1997_01", "1997_03"});
  std::string empty = OverviewPage({"1997_01"});
  // The page without its only entry: head and footer alone.
  if (empty.size() >= 364) empty.erase(120, 44);
  Seed("overview", "new_page", OverviewInput(false, 0, 0, "1997_01", ""));
  Seed("overview", "between", OverviewInput(true, 0, 0, "1997_02", two));
  Seed("overview", "before_all", OverviewInput(true, 0, 0, "1996_12", two));
  Seed("overview", "after_all", OverviewInput(true, 0, 0, "1998_01", two));
  Seed("overview", "listed", OverviewInput(true, 0, 0, "1997_03", two));
  Seed("overview", "year_before", OverviewInput(true, 0, 0, "1996_01", two));
  Seed("overview", "no_entries", OverviewInput(true, 0, 0, "1997_05", empty));
  Seed("overview", "many", OverviewInput(true, 0, 0, "1994_06",
                                          OverviewPage({"1995_01", "1995_02", "1996_07", "1999_12", "2001_01"})));
  Seed("overview", "edited_by_hand", OverviewInput(true, 0, 0, "1997_02", two.substr(0, 200) + "<P>" + two.substr(200)));
  Seed("overview", "other_head", OverviewInput(true, 0, 0, "1997_02", "<html>" + two.substr(6)));
  // With one failing operation: the write of the merged page, its rename, the read of the old page.
  Seed("overview", "fault_write", OverviewInput(true, 4, 1, "1997_02", two));
  Seed("overview", "fault_rename", OverviewInput(true, 6, 1, "1997_02", two));
  Seed("overview", "fault_read", OverviewInput(true, 3, 1, "1997_02", two));
  Seed("overview", "fault_create_new", OverviewInput(false, 2, 1, "1997_01", ""));
}

void ConversionSeeds() {
  SampleIssue issue = MakeSampleIssue();
  SampleIssue bigger = MakeSampleIssue(40);
  SampleIssue none = MakeSampleIssue(0);
  Seed("conversion", "sample", EncodeConversionInput(0, 0, 0, issue.issueTable, issue.memoFile));
  Seed("conversion", "sample_page_limit_0", EncodeConversionInput(1, 0, 0, issue.issueTable, issue.memoFile));
  Seed("conversion", "sample_overview", EncodeConversionInput(4 | 2, 0, 0, issue.issueTable, issue.memoFile));
  Seed("conversion", "no_categories", EncodeConversionInput(8, 0, 0, issue.issueTable, issue.memoFile));
  Seed("conversion", "forty_ads", EncodeConversionInput(2, 0, 0, bigger.issueTable, bigger.memoFile));
  Seed("conversion", "no_ads", EncodeConversionInput(0, 0, 0, none.issueTable, none.memoFile));
  Seed("conversion", "memo_cut", EncodeConversionInput(0, 0, 0, issue.issueTable, issue.memoFile.substr(0, 1100)));
  Seed("conversion", "table_cut", EncodeConversionInput(4, 0, 0, issue.issueTable.substr(0, 700), issue.memoFile));
  // One failing operation each: a write, a create, a read, a close, a rename, a directory.
  const std::uint8_t faults[][2] = {{4, 1}, {4, 30}, {2, 3}, {3, 2}, {5, 4}, {6, 1}, {7, 1}};
  for (const auto& fault : faults) {
    Seed("conversion", "fault_" + std::to_string(fault[0]) + "_" + std::to_string(fault[1]),
         EncodeConversionInput(4, fault[0], fault[1], issue.issueTable, issue.memoFile));
  }
}

}  // namespace
}  // namespace kleinweb::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kleinweb_fuzz_seeds DIR\n");
    return 1;
  }
  kleinweb::fuzz::outputRoot = argv[1];
  kleinweb::fuzz::TableSeeds();
  kleinweb::fuzz::MemoSeeds();
  kleinweb::fuzz::OverviewSeeds();
  kleinweb::fuzz::ConversionSeeds();
  return kleinweb::fuzz::failures == 0 ? 0 : 1;
}

// Memo texts are read in growing pieces (a first read of the memo's span or less, then larger ones):
// whatever piece a byte arrives in, and whatever the first read, the converted text is the same.
// Markers, escapes and the end byte are put on and around every place where one read could end and the
// next begin, for memos at the start and inside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "site/classic/memo_text.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

constexpr std::int32_t MemoBlock = 512;

// Letters only: nothing that a marker, an escape or the end byte could be.
std::string Letters(std::size_t n) {
  std::string text(n, 'x');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

struct Piece {
  std::string memo;      // placed right behind the letters
  std::string expected;  // its HTML
};

TEST(MemoReads, TextAcrossEveryPossibleReadBoundaryConvertsAlike) {
  // The places where reads may end, with a few bytes of margin on both sides: small powers of two
  // (a first read), their sums with larger ones (the reads that follow), and the whole buffer.
  std::vector<std::size_t> boundaries;
  for (std::size_t first : {512u, 1024u, 1536u, 2048u, 4096u, 8192u}) {
    boundaries.push_back(first);
    for (std::size_t second : {4096u, 16384u, 32768u}) boundaries.push_back(first + second);
    boundaries.push_back(first + 16384u + BufferSize);
  }
  boundaries.push_back(BufferSize);
  boundaries.push_back(2u * BufferSize);

  const std::vector<Piece> pieces = {
      {"\r#PROGEIN\r\nlisting\r#PROGAUS\r\nend", "<PRE>\nlisting</PRE>\nend"},
      {"<\r>\r\n", "&#60;<BR>&#62;<BR>\n"},
      {"\r#PROX", "<BR>#PROX"},
      {"", ""},  // the end byte itself at the boundary
  };

  MemoryFileSystem fs;
  FailureRecord failures;
  for (std::size_t boundary : boundaries) {
    for (std::size_t back = 0; back <= 10; ++back) {
      for (const Piece& piece : pieces) {
        for (int precedingMemos : {0, 3}) {
          for (std::size_t firstRead : {std::size_t{512}, std::size_t{1536}, MemoFirstRead}) {
            // Where the first read ends matters near the memo's start; far behind it, the default will do.
            if (back > boundary || (firstRead != MemoFirstRead && boundary > 40000)) continue;
            const std::string letters = Letters(boundary - back);
            tools::DbtWriter writer;
            for (int i = 0; i < precedingMemos; ++i) writer.AddMemo(Letters(700));
            const std::int32_t block = writer.AddMemo(letters + piece.memo);
            writer.AddMemo("next memo");
            fs.PutFile("case.dbt", writer.Bytes());

            SilentTerminal silent;
            TextScreen textScreen(silent);
            RunState run{fs, textScreen};
            run.page.pageFile.ReportFailuresTo(&failures);
            run.memo.memoFile.ReportFailuresTo(&failures);
            ASSERT_TRUE(ReserveBuffers(run.page));
            ASSERT_TRUE(run.page.pageFile.Create(fs, "case.htm").IsOk());
            ASSERT_TRUE(run.memo.memoFile.Open(fs, "case.dbt", OpenMode::Read).IsOk());
            run.ad.memoOffset = block * MemoBlock;
            run.ad.memoFirstRead = firstRead;
            ConvertMemo(run.memo, run.page, run.ad);
            run.page.pageFile.Close();

            const std::string page = fs.FileBytes("case.htm");
            const std::string expected = letters + piece.expected;
            ASSERT_TRUE(page == expected)
                << "first read " << firstRead << ", boundary " << boundary << " - " << back << ", piece \""
                << piece.expected << "\", first difference at byte "
                << std::mismatch(page.begin(), page.end(), expected.begin(), expected.end()).first - page.begin();
            EXPECT_EQ(run.page.pageBytes, static_cast<std::int32_t>(expected.size()));
            EXPECT_FALSE(run.memo.inListing);
          }
        }
      }
    }
  }
  EXPECT_FALSE(failures.HasFailure());
}

}  // namespace
}  // namespace kleinweb

// The output writer: the three write modes, the page byte count, the write buffer and its flush,
// fixed-length reads.
#include "publish/output_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

// Writes short texts through WriteText in each mode and compares three things: the bytes in the
// memory files, the fill of the write buffer and the page's byte count. Direct and counted text
// goes to the file passed in, while buffered text is held in the page until FlushWriteBuffer, or a
// text that no longer fits, moves it to the page file and counts it. The fixture supplies a page
// with both files open, and the last test covers ReadText alone.
class OutputWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReserveBuffers(page));
    ASSERT_TRUE(page.pageFile.Create(fs, "1.htm").IsOk());
    ASSERT_TRUE(page.contentsFile.Create(fs, "il.htm").IsOk());
    // Starting from 1000 rather than 0 shows that a write adds to the count instead of setting it.
    page.pageBytes = 1000;
  }

  // What has reached the page file so far.
  std::string PageBytes() {
    // This empties only the file's own buffering. Text still held in writeBuffer stays out of the
    // result, so tests can use it to prove that nothing was flushed early.
    page.pageFile.Flush();
    return fs.FileBytes("1.htm");
  }

  // Declared before page, whose initializer uses it, and therefore also destroyed after it.
  MemoryFileSystem fs;
  PageOutput page{fs};
};

TEST_F(OutputWriterTest, ModeDecodingByBitOneAndExactlyOne) {
  struct Case {
    WriteMode mode;
    bool buffered;
    bool counted;
  };
  // The bit of value 2 decides first: 7 (binary 111) and 255 have it, so they buffer. Without it
  // only the exact value 1 counts, so 5 (binary 101) writes directly although its lowest bit is
  // set.
  const Case cases[] = {
      {Direct, false, false}, {Counted, false, true}, {Buffered, true, false}, {2, true, false},
      {5, false, false},      {4, false, false},      {7, true, false},        {255, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    PageOutput fresh{fs};
    ASSERT_TRUE(ReserveBuffers(fresh));
    ASSERT_TRUE(fresh.pageFile.Create(fs, "page.htm").IsOk());
    ByteFile other;
    ASSERT_TRUE(other.Create(fs, "other.htm").IsOk());

    WriteText(fresh, other, "<TD>", c.mode);

    other.Flush();
    fresh.pageFile.Flush();
    // A buffered text ignores the file it was given; the flush below sends it to the page file.
    EXPECT_EQ(fs.FileBytes("other.htm"), c.buffered ? "" : "<TD>");
    EXPECT_EQ(fs.FileBytes("page.htm"), "");  // buffered text waits for the flush
    EXPECT_EQ(fresh.writeFill, c.buffered ? 4 : 0);
    EXPECT_EQ(fresh.pageBytes, c.counted ? 4 : 0);
    FlushWriteBuffer(fresh);
    fresh.pageFile.Flush();
    EXPECT_EQ(fs.FileBytes("page.htm"), c.buffered ? "<TD>" : "");
    // Buffered bytes enter the count at the flush, not when they are held.
    EXPECT_EQ(fresh.pageBytes, c.counted || c.buffered ? 4 : 0);
  }
}

TEST_F(OutputWriterTest, DirectWritesExactlyTheTextUncounted) {
  WriteText(page, page.contentsFile, "</DL>", Direct);
  WriteText(page, page.contentsFile, "<DL>", Direct);
  page.contentsFile.Flush();
  EXPECT_EQ(fs.FileBytes("il.htm"), "</DL><DL>");  // no line end, no separator
  EXPECT_EQ(page.pageBytes, 1000);
}

TEST_F(OutputWriterTest, CountedAddsWhatTheFileTook) {
  const std::string row(40, 'r');
  WriteText(page, page.pageFile, row, Counted);
  EXPECT_EQ(page.pageBytes, 1040);
  EXPECT_EQ(PageBytes(), row);

  ByteFile closed;
  // A write that fails must leave the count alone, or the page would seem larger than it is.
  EXPECT_EQ(WriteText(page, closed, row, Counted).Kind(), StatusKind::NotOpen);
  EXPECT_EQ(page.pageBytes, 1040);
}

TEST_F(OutputWriterTest, TextsLongerThan255BytesAreWrittenWhole) {
  std::string row(1000, 'x');
  // Distinct end bytes reveal a text cut off or shifted at either end.
  row.front() = '<';
  row.back() = '>';
  WriteText(page, page.pageFile, row, Counted);
  EXPECT_EQ(PageBytes(), row);
  EXPECT_EQ(page.pageBytes, 2000);
}

TEST_F(OutputWriterTest, EmptyTextChangesNothing) {
  ByteFile closed;
  EXPECT_TRUE(WriteText(page, closed, "", Counted).IsOk());
  EXPECT_TRUE(WriteText(page, closed, "", Buffered).IsOk());
  EXPECT_EQ(page.writeFill, 0);
  EXPECT_EQ(page.pageBytes, 1000);
}

TEST_F(OutputWriterTest, BufferedTextThatDoesNotFitFlushesTheHeldBytesFirst) {
  // With 65526 bytes held, 4 more make 65530, two over the 65528 the buffer takes. The held bytes
  // must go first to keep the order, and the new text then starts at the front.
  const std::string held(65526, 'm');
  WriteText(page, page.pageFile, held, Buffered);
  EXPECT_EQ(page.writeFill, 65526);
  EXPECT_EQ(page.pageBytes, 1000);
  EXPECT_EQ(PageBytes(), "");

  WriteText(page, page.pageFile, "<BR>", Buffered);
  EXPECT_EQ(PageBytes(), held);
  EXPECT_EQ(page.pageBytes, 1000 + 65526);
  EXPECT_EQ(page.writeFill, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.writeBuffer.get()), 4), "<BR>");

  FlushWriteBuffer(page);
  EXPECT_EQ(PageBytes(), held + "<BR>");
  EXPECT_EQ(page.pageBytes, 1000 + 65530);
  EXPECT_EQ(page.writeFill, 0);
}

TEST_F(OutputWriterTest, BufferedTextThatFillsTheRoomExactlyStaysHeld) {
  WriteText(page, page.pageFile, std::string(65524, 'm'), Buffered);
  WriteText(page, page.pageFile, "<BR>", Buffered);
  EXPECT_EQ(page.writeFill, BufferSize);
  EXPECT_EQ(PageBytes(), "");
  EXPECT_EQ(page.pageBytes, 1000);
}

TEST_F(OutputWriterTest, BufferedTextLongerThanTheBufferArrivesCompleteAndInOrder) {
  std::string big(3 * BufferSize + 17, '\0');
  // The letters repeat every 26 bytes and a full buffer is not a multiple of 26, so lost or
  // swapped blocks change the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  WriteText(page, page.pageFile, "head", Buffered);
  WriteText(page, page.pageFile, big, Buffered);
  WriteText(page, page.pageFile, "tail", Buffered);
  EXPECT_LE(page.writeFill, BufferSize);
  // How much has been flushed by now is left open; only the sum of counted and held bytes is
  // fixed. The 8 is "head" plus "tail".
  EXPECT_EQ(page.pageBytes + page.writeFill, 1000 + 8 + static_cast<std::int32_t>(big.size()));
  FlushWriteBuffer(page);
  EXPECT_EQ(PageBytes(), "head" + big + "tail");
  EXPECT_EQ(page.pageBytes, 1000 + 8 + static_cast<std::int32_t>(big.size()));
}

TEST_F(OutputWriterTest, FlushOfAnEmptyBufferWritesAndCountsNothing) {
  FlushWriteBuffer(page);
  EXPECT_EQ(PageBytes(), "");
  EXPECT_EQ(page.pageBytes, 1000);

  // Not even a file that is not open is touched.
  PageOutput noPage{fs};
  ASSERT_TRUE(ReserveBuffers(noPage));
  EXPECT_TRUE(FlushWriteBuffer(noPage).IsOk());
}

TEST_F(OutputWriterTest, FlushCountsTheBytesHandedOverEvenWhenThePageIsNotOpen) {
  PageOutput noPage{fs};
  ASSERT_TRUE(ReserveBuffers(noPage));
  WriteText(noPage, noPage.pageFile, "memo", Buffered);
  EXPECT_EQ(FlushWriteBuffer(noPage).Kind(), StatusKind::NotOpen);
  // Unlike a counted write, a flush counts even when the file refuses the bytes, and it empties
  // the buffer, so a second flush would not count them again.
  EXPECT_EQ(noPage.pageBytes, 4);
  EXPECT_EQ(noPage.writeFill, 0);
}

TEST_F(OutputWriterTest, PageCountSaturatesInsteadOfWrapping) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  page.pageBytes = most - 10;
  // Adding 40 with only 10 left would overflow the signed count, so it stops at the maximum; the
  // flush below must hold it there too.
  WriteText(page, page.pageFile, std::string(40, 'c'), Counted);
  EXPECT_EQ(page.pageBytes, most);
  WriteText(page, page.pageFile, "memo", Buffered);
  FlushWriteBuffer(page);
  EXPECT_EQ(page.pageBytes, most);
}

TEST_F(OutputWriterTest, ReadTextTakesExactlyNBytes) {
  std::string bytes;
  // Each byte equals its offset, so a read from the wrong position shows in the text.
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i));
  fs.PutFile("bku.htm", bytes);
  ByteFile file;
  ASSERT_TRUE(file.Open(fs, "bku.htm", OpenMode::Read).IsOk());
  file.Seek(10);

  ShortString text;
  EXPECT_TRUE(ReadText(file, 44, text).IsOk());
  EXPECT_EQ(text, bytes.substr(10, 44));
  EXPECT_EQ(file.Position(), 54);

  // A length of 0 still clears what the previous read left in the text.
  EXPECT_TRUE(ReadText(file, 0, text).IsOk());
  EXPECT_EQ(text, "");
  EXPECT_EQ(file.Position(), 54);

  // Fewer bytes left than asked for: the length still holds, the read ends at the end of the file.
  EXPECT_TRUE(ReadText(file, 255, text).IsEndOfFile());
  EXPECT_EQ(text.size(), 255u);
  // From position 54 only 46 of the 100 bytes remain; the contents of the other 209 characters are
  // not checked.
  EXPECT_EQ(text.substr(0, 46), bytes.substr(54));
  EXPECT_EQ(file.Position(), 100);
}

}  // namespace
}  // namespace kleinweb

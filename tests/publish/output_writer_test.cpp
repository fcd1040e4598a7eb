// The output writer: the three write modes, the page byte count, the write buffer and its flush,
// fixed-length reads.
#include "publish/output_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/io_status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class OutputWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetIoStatus();
    ASSERT_TRUE(ReserveBuffers(run));
    ASSERT_TRUE(run.pageFile.Create("1.htm"));
    ASSERT_TRUE(run.contentsFile.Create("il.htm"));
    run.pageBytes = 1000;
  }

  // What has reached the page file so far.
  std::string PageBytes() {
    run.pageFile.Flush();
    return fs.FileBytes("1.htm");
  }

  MemoryFileSystem fs;
  ScopedFileSystem scope{fs};
  RunState run;
};

TEST_F(OutputWriterTest, ModeDecodingByBitOneAndExactlyOne) {
  struct Case {
    WriteMode mode;
    bool buffered;
    bool counted;
  };
  const Case cases[] = {
      {Direct, false, false}, {Counted, false, true}, {Buffered, true, false}, {2, true, false},
      {5, false, false},      {4, false, false},      {7, true, false},        {255, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    RunState fresh;
    ASSERT_TRUE(ReserveBuffers(fresh));
    ASSERT_TRUE(fresh.pageFile.Create("page.htm"));
    ByteFile other;
    ASSERT_TRUE(other.Create("other.htm"));

    WriteText(fresh, other, "<TD>", c.mode);

    other.Flush();
    fresh.pageFile.Flush();
    EXPECT_EQ(fs.FileBytes("other.htm"), c.buffered ? "" : "<TD>");
    EXPECT_EQ(fs.FileBytes("page.htm"), "");  // buffered text waits for the flush
    EXPECT_EQ(fresh.writeFill, c.buffered ? 4 : 0);
    EXPECT_EQ(fresh.pageBytes, c.counted ? 4 : 0);
    FlushWriteBuffer(fresh);
    fresh.pageFile.Flush();
    EXPECT_EQ(fs.FileBytes("page.htm"), c.buffered ? "<TD>" : "");
    EXPECT_EQ(fresh.pageBytes, c.counted || c.buffered ? 4 : 0);
  }
}

TEST_F(OutputWriterTest, DirectWritesExactlyTheTextUncounted) {
  WriteText(run, run.contentsFile, "</DL>", Direct);
  WriteText(run, run.contentsFile, "<DL>", Direct);
  run.contentsFile.Flush();
  EXPECT_EQ(fs.FileBytes("il.htm"), "</DL><DL>");  // no line end, no separator
  EXPECT_EQ(run.pageBytes, 1000);
}

TEST_F(OutputWriterTest, CountedAddsWhatTheFileTook) {
  const std::string row(40, 'r');
  WriteText(run, run.pageFile, row, Counted);
  EXPECT_EQ(run.pageBytes, 1040);
  EXPECT_EQ(PageBytes(), row);

  ByteFile closed;
  WriteText(run, closed, row, Counted);
  EXPECT_EQ(run.pageBytes, 1040);
  EXPECT_EQ(TakePendingIoError(), IoErrorNotOpen);
}

TEST_F(OutputWriterTest, TextsLongerThan255BytesAreWrittenWhole) {
  std::string row(1000, 'x');
  row.front() = '<';
  row.back() = '>';
  WriteText(run, run.pageFile, row, Counted);
  EXPECT_EQ(PageBytes(), row);
  EXPECT_EQ(run.pageBytes, 2000);
}

TEST_F(OutputWriterTest, EmptyTextChangesNothing) {
  ByteFile closed;
  WriteText(run, closed, "", Counted);
  WriteText(run, closed, "", Buffered);
  EXPECT_EQ(TakePendingIoError(), 0);
  EXPECT_EQ(run.writeFill, 0);
  EXPECT_EQ(run.pageBytes, 1000);
}

TEST_F(OutputWriterTest, BufferedTextThatDoesNotFitFlushesTheHeldBytesFirst) {
  const std::string held(65526, 'm');
  WriteText(run, run.pageFile, held, Buffered);
  EXPECT_EQ(run.writeFill, 65526);
  EXPECT_EQ(run.pageBytes, 1000);
  EXPECT_EQ(PageBytes(), "");

  WriteText(run, run.pageFile, "<BR>", Buffered);
  EXPECT_EQ(PageBytes(), held);
  EXPECT_EQ(run.pageBytes, 1000 + 65526);
  EXPECT_EQ(run.writeFill, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.writeBuffer.get()), 4), "<BR>");

  FlushWriteBuffer(run);
  EXPECT_EQ(PageBytes(), held + "<BR>");
  EXPECT_EQ(run.pageBytes, 1000 + 65530);
  EXPECT_EQ(run.writeFill, 0);
}

TEST_F(OutputWriterTest, BufferedTextThatFillsTheRoomExactlyStaysHeld) {
  WriteText(run, run.pageFile, std::string(65524, 'm'), Buffered);
  WriteText(run, run.pageFile, "<BR>", Buffered);
  EXPECT_EQ(run.writeFill, BufferSize);
  EXPECT_EQ(PageBytes(), "");
  EXPECT_EQ(run.pageBytes, 1000);
}

TEST_F(OutputWriterTest, BufferedTextLongerThanTheBufferArrivesCompleteAndInOrder) {
  std::string big(3 * BufferSize + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  WriteText(run, run.pageFile, "head", Buffered);
  WriteText(run, run.pageFile, big, Buffered);
  WriteText(run, run.pageFile, "tail", Buffered);
  EXPECT_LE(run.writeFill, BufferSize);
  EXPECT_EQ(run.pageBytes + run.writeFill, 1000 + 8 + static_cast<std::int32_t>(big.size()));
  FlushWriteBuffer(run);
  EXPECT_EQ(PageBytes(), "head" + big + "tail");
  EXPECT_EQ(run.pageBytes, 1000 + 8 + static_cast<std::int32_t>(big.size()));
}

TEST_F(OutputWriterTest, FlushOfAnEmptyBufferWritesAndCountsNothing) {
  FlushWriteBuffer(run);
  EXPECT_EQ(PageBytes(), "");
  EXPECT_EQ(run.pageBytes, 1000);

  // Not even a file that is not open is touched.
  RunState noPage;
  ASSERT_TRUE(ReserveBuffers(noPage));
  FlushWriteBuffer(noPage);
  EXPECT_EQ(TakePendingIoError(), 0);
}

TEST_F(OutputWriterTest, FlushCountsTheBytesHandedOverEvenWhenThePageIsNotOpen) {
  RunState noPage;
  ASSERT_TRUE(ReserveBuffers(noPage));
  WriteText(noPage, noPage.pageFile, "memo", Buffered);
  FlushWriteBuffer(noPage);
  EXPECT_EQ(noPage.pageBytes, 4);
  EXPECT_EQ(noPage.writeFill, 0);
  EXPECT_EQ(TakePendingIoError(), IoErrorNotOpen);
}

TEST_F(OutputWriterTest, PageCountSaturatesInsteadOfWrapping) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  run.pageBytes = most - 10;
  WriteText(run, run.pageFile, std::string(40, 'c'), Counted);
  EXPECT_EQ(run.pageBytes, most);
  WriteText(run, run.pageFile, "memo", Buffered);
  FlushWriteBuffer(run);
  EXPECT_EQ(run.pageBytes, most);
}

TEST_F(OutputWriterTest, ReadTextTakesExactlyNBytes) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i));
  fs.PutFile("bku.htm", bytes);
  ByteFile file;
  ASSERT_TRUE(file.Open("bku.htm", OpenMode::Read));
  file.Seek(10);

  EXPECT_EQ(ReadText(file, 44), bytes.substr(10, 44));
  EXPECT_EQ(file.Position(), 54);
  EXPECT_EQ(TakePendingIoError(), 0);

  EXPECT_EQ(ReadText(file, 0), "");
  EXPECT_EQ(file.Position(), 54);

  // Fewer bytes left than asked for: the length still holds, the error is left pending.
  ShortString shortRead = ReadText(file, 255);
  EXPECT_EQ(shortRead.size(), 255u);
  EXPECT_EQ(shortRead.substr(0, 46), bytes.substr(54));
  EXPECT_EQ(file.Position(), 100);
  EXPECT_EQ(TakePendingIoError(), IoErrorShortRead);
}

}  // namespace
}  // namespace kleinweb

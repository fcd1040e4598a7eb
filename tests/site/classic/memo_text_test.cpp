// Memo texts to HTML: the character map, escapes and dropped bytes, listing markers (also at and across
// the block boundary), the listing state across ads, long memos, memos cut off or missing.
#include "site/classic/memo_text.h"
#include "text/cp437_latin1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "testing/memory_files.h"
#include "tools/dbase_writer.h"
#include "walk/run_state.h"

namespace kleinweb {
namespace {

constexpr std::int32_t MemoBlock = 512;
const std::string Open = "\r#PROGEIN";
const std::string Close = "\r#PROGAUS";

std::string Repeat(const std::string& unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

std::string Filler(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

class MemoTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReserveBuffers(run.page));
    ASSERT_TRUE(run.page.pageFile.Create(fs, "1.htm").IsOk());
    run.page.pageBytes = 777;
  }

  void UseMemoFile(const std::string& bytes) {
    fs.PutFile("1997-01.dbt", bytes);
    ASSERT_TRUE(run.memo.memoFile.Open(fs, "1997-01.dbt", OpenMode::Read).IsOk());
  }

  std::string Page() {
    run.page.pageFile.Flush();
    return fs.FileBytes("1.htm");
  }

  // The HTML of `memo` converted as the only memo of a memo file, in a run of its own.
  std::string ConvertedAlone(const std::string& memo) {
    RunState one{fs, textScreen};
    EXPECT_TRUE(ReserveBuffers(one.page));
    EXPECT_TRUE(one.page.pageFile.Create(fs, "case.htm").IsOk());
    tools::DbtWriter writer;
    one.ad.memoOffset = writer.AddMemo(memo) * MemoBlock;
    fs.PutFile("case.dbt", writer.Bytes());
    EXPECT_TRUE(one.memo.memoFile.Open(fs, "case.dbt", OpenMode::Read).IsOk());
    ConvertMemo(one.memo, one.page, one.ad);
    one.page.pageFile.Flush();
    EXPECT_EQ(one.page.writeFill, 0);
    return fs.FileBytes("case.htm");
  }

  MemoryFileSystem fs;
  SilentTerminal silent;
  TextScreen textScreen{silent};
  RunState run{fs, textScreen};
};

enum class Ending { EndByte, FileEnds };

struct MemoCase {
  const char* name;
  std::string memo;  // the memo's bytes, without the end byte 26
  Ending ending;
  bool listingBefore;
  std::string expected;
  bool listingAfter;
};

TEST_F(MemoTextTest, ConvertsOneMemo) {
  const std::vector<MemoCase> cases = {
      {"line break and line feed", "Hallo\r\nWelt", Ending::EndByte, false, "Hallo<BR>\nWelt", false},
      {"only the end byte", "", Ending::EndByte, false, "", false},
      {"escapes, ampersand and quotes", "a<b>c & \"d\"\t'", Ending::EndByte, false,
       "a&#60;b&#62;c & \"d\"\t'", false},
      {"fourteen mapped characters", "\x15\x81\x82\x84\x85\x8A\x8E\x94\x99\x9A\xA0\xAE\xAF\xE1", Ending::EndByte,
       false, "\xA7\xFC\xE9\xE4\xE0\xE8\xC4\xF6\xD6\xDC\xE1\xAB\xBB\xDF", false},
      {"control bytes dropped",
       std::string("a\x00\x01\x08\x0B\x0C\x0E\x14\x16\x19\x1B\x1F\x7F", 13) + "b", Ending::EndByte, false, "ab",
       false},
      {"unmapped 128 to 160 dropped, 161 to 255 copied",
       "[\x80\x83\x86\x87\x88\x89\x8B\x8C\x8D\x8F\x90\x91\x92\x93\x95\x96\x97\x98\x9B\x9C\x9D\x9E\x9F]"
       "\xA1\xA2\xDF\xE0\xE2\xFE\xFF",
       Ending::EndByte, false, "[]\xA1\xA2\xDF\xE0\xE2\xFE\xFF", false},
      {"opening text without CR is copied", "x#PROGEIN y", Ending::EndByte, false, "x#PROGEIN y", false},
      {"CR, #PRO and other letters", "a\r#PROXYZ", Ending::EndByte, false, "a<BR>#PROXYZ", false},
      {"CR in front of a marker", "\r" + Open + "\r\nx", Ending::EndByte, false, "<BR><PRE>\nx", true},
      {"a marker broken off by another", "a\r#PROG" + Close + "\r\nb", Ending::EndByte, true, "a<BR>#PROG</PRE>\nb",
       false},
      {"listing example", "Text" + Open + "\r\nx<y" + Close + "\r\nEnde", Ending::EndByte, false,
       "Text<PRE>\nx&#60;y</PRE>\nEnde", false},
      {"second opening marker vanishes with the byte after it",
       Open + "\r\na" + Open + "!b" + Close + "\r\nc", Ending::EndByte, false, "<PRE>\nab</PRE>\nc", false},
      {"closing marker outside a listing vanishes", "a" + Close + "!b", Ending::EndByte, false, "ab", false},
      {"closing marker followed by the end byte", "x" + Close, Ending::EndByte, true, "x</PRE>", false},
      {"opening marker followed by the end byte", "x" + Open, Ending::EndByte, false, "x<PRE>", true},
      // Held bytes are tested only by their newest byte, so letters of both markers mixed are held too.
      {"mixed marker letters released by the end byte", "x\r#PROGAIN", Ending::EndByte, false, "x<BR>#PROGAIN",
       false},
      {"marker ending the first block skips the first byte of the next",
       Filler(BufferSize - 9) + Open + "Zrest", Ending::EndByte, false, Filler(BufferSize - 9) + "<PRE>rest", true},
      {"marker split across two block reads", Filler(BufferSize - 4) + Close + "Zrest", Ending::EndByte, true,
       Filler(BufferSize - 4) + "</PRE>rest", false},
      {"escape at the end of a full write buffer", Filler(BufferSize - 2) + "<\r>z", Ending::EndByte, false,
       Filler(BufferSize - 2) + "&#60;<BR>&#62;z", false},
      {"converted text longer than the write buffer", Repeat("ab<c\r\n", 20000), Ending::EndByte, false,
       Repeat("ab&#60;c<BR>\n", 20000), false},
      {"memo cut by the end of the file", "Hallo\r\nWelt", Ending::FileEnds, false, "Hallo<BR>\nWelt", false},
      {"held bytes dropped when the file ends", "Text\r#PRO", Ending::FileEnds, false, "Text", false},
      {"mixed marker letters dropped when the file ends", "x\r#PROGAIN", Ending::FileEnds, false, "x", false},
      {"marker at the end of the file", "x" + Open, Ending::FileEnds, false, "x<PRE>", true},
  };

  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunState one{fs, textScreen};
    ASSERT_TRUE(ReserveBuffers(one.page));
    ASSERT_TRUE(one.page.pageFile.Create(fs, "case.htm").IsOk());
    one.page.pageBytes = 500;
    one.memo.inListing = c.listingBefore;

    std::string file;
    if (c.ending == Ending::EndByte) {
      tools::DbtWriter writer;
      writer.AddMemo("unused memo");
      one.ad.memoOffset = writer.AddMemo(c.memo) * MemoBlock;
      writer.AddMemo("next memo");
      file = writer.Bytes();
    } else {
      file = tools::DbtWriter().Bytes() + c.memo;
      one.ad.memoOffset = MemoBlock;
    }
    fs.PutFile("case.dbt", file);
    ASSERT_TRUE(one.memo.memoFile.Open(fs, "case.dbt", OpenMode::Read).IsOk());

    ConvertMemo(one.memo, one.page, one.ad);

    one.page.pageFile.Flush();
    const std::string page = fs.FileBytes("case.htm");
    EXPECT_EQ(page.size(), c.expected.size());
    EXPECT_TRUE(page == c.expected) << "first difference at byte "
                                    << std::mismatch(page.begin(), page.end(), c.expected.begin(), c.expected.end())
                                               .first -
                                           page.begin();
    EXPECT_EQ(one.page.pageBytes, 500 + static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(one.page.writeFill, 0);
    EXPECT_EQ(one.memo.inListing, c.listingAfter);
  }
}

TEST_F(MemoTextTest, UnclosedListingIsCarriedIntoTheNextAds) {
  tools::DbtWriter writer;
  const std::int32_t first = writer.AddMemo("a" + Open + "\r\nb");
  const std::int32_t second = writer.AddMemo("c" + Open + "\r\nd" + Close + "\r\ne");
  const std::int32_t third = writer.AddMemo("f" + Close + "\r\ng");
  UseMemoFile(writer.Bytes());

  std::string expected;
  const std::pair<std::int32_t, std::string> ads[] = {
      {first, "a<PRE>\nb"}, {second, "c\nd</PRE>\ne"}, {third, "f\ng"}};
  const bool listingAfter[] = {true, false, false};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    run.ad.memoOffset = ads[i].first * MemoBlock;
    ConvertMemo(run.memo, run.page, run.ad);
    expected += ads[i].second;
    EXPECT_EQ(Page(), expected);
    EXPECT_EQ(run.memo.inListing, listingAfter[i]);
  }
  EXPECT_EQ(run.page.pageBytes, 777 + static_cast<std::int32_t>(expected.size()));
}

TEST_F(MemoTextTest, HeldBytesOfOneMemoDoNotReachTheNext) {
  // Bytes an earlier memo left held when its file ended are not written in front of the next memo.
  tools::DbtWriter writer;
  writer.AddMemo("first");
  const std::int32_t second = writer.AddMemo("second");
  UseMemoFile(writer.Bytes());
  run.memo.pendingText = "\r#PRO";
  run.memo.pendingLength = 5;
  run.ad.memoOffset = second * MemoBlock;
  ConvertMemo(run.memo, run.page, run.ad);
  EXPECT_EQ(Page(), "second");
}

TEST_F(MemoTextTest, OffsetsNamingNoMemoGiveNothing) {
  tools::DbtWriter writer;
  writer.AddMemo("Hallo");  // block 1: what reading from the header on would run into
  UseMemoFile(writer.Bytes());

  const std::int32_t offsets[] = {0, 100 * MemoBlock, -MemoBlock};
  for (std::int32_t offset : offsets) {
    SCOPED_TRACE(offset);
    run.ad.memoOffset = offset;
    ConvertMemo(run.memo, run.page, run.ad);
    EXPECT_EQ(Page(), "");
    EXPECT_EQ(run.page.pageBytes, 777);
  }
}

TEST_F(MemoTextTest, NoMemoFileGivesNothing) {
  run.ad.memoOffset = MemoBlock;
  ConvertMemo(run.memo, run.page, run.ad);
  EXPECT_EQ(Page(), "");
  EXPECT_EQ(run.page.pageBytes, 777);
}

TEST_F(MemoTextTest, EmitMemoByteAppendsTheHtmlOfOneByte) {
  const std::pair<unsigned char, std::string> cases[] = {
      {13, "<BR>"}, {'<', "&#60;"}, {'>', "&#62;"}, {26, ""}, {0, ""},      {9, "\t"},     {10, "\n"},
      {11, ""},     {31, ""},       {' ', " "},     {'~', "~"}, {127, ""}, {160, ""},     {161, "\xA1"},
      {255, "\xFF"}};
  for (const auto& [b, html] : cases) {
    SCOPED_TRACE(static_cast<int>(b));
    run.page.writeFill = 0;
    EmitMemoByte(run.page, b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.page.writeBuffer.get()), run.page.writeFill),
              html);
  }
  EXPECT_EQ(Page(), "");
  EXPECT_EQ(run.page.pageBytes, 777);
}

// Plain text is copied several bytes at a time: every byte value, at every place within and across
// those pieces and next to the end of the block read, must come out as it does byte by byte.
// The ways ConvertMemo scans text that this processor runs (Basic always).
std::vector<MemoScan> ScansHere() {
  std::vector<MemoScan> scans;
  for (MemoScan scan : {MemoScan::Basic, MemoScan::Mapping16, MemoScan::Mapping32, MemoScan::Chunks64}) {
    if (UseMemoScan(scan)) scans.push_back(scan);
  }
  UseMemoScan(MemoScan::Widest);
  EXPECT_EQ(scans.front(), MemoScan::Basic);
  return scans;
}

// Converts with one way of scanning, and back to the widest at the end of the scope.
struct ScanInUse {
  explicit ScanInUse(MemoScan scan) { UseMemoScan(scan); }
  ~ScanInUse() { UseMemoScan(MemoScan::Widest); }
  ScanInUse(const ScanInUse&) = delete;
  ScanInUse& operator=(const ScanInUse&) = delete;
};

// The HTML of a memo converted one byte at a time, nothing held (so without its markers).
std::string ByteByByte(const std::string& memo) {
  SilentTerminal silent;
  TextScreen textScreen(silent);
  RunState alone{HostFileSystem(), textScreen};
  EXPECT_TRUE(ReserveBuffers(alone.page));
  std::string html;
  for (char c : memo) {
    alone.page.writeFill = 0;
    EmitMemoByte(alone.page, MapMemoChar(static_cast<unsigned char>(c)));
    html.append(reinterpret_cast<const char*>(alone.page.writeBuffer.get()), alone.page.writeFill);
  }
  return html;
}

TEST_F(MemoTextTest, EveryByteAtEveryPlaceOfPlainTextConvertsAsAlone) {
  for (MemoScan scan : ScansHere()) {
  ScanInUse inUse(scan);
  for (int b = 0; b < 256; ++b) {
    if (b == 26) continue;  // the end byte
    for (std::size_t before : {0u, 1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 4093u, 4094u, 4095u, 4096u}) {
      SCOPED_TRACE(testing::Message() << "byte " << b << " after " << before << " bytes");
      const std::string memo = Filler(before) + static_cast<char>(b) + "Zx&{}" + Filler(before % 11);
      RunState alone{fs, textScreen};
      ASSERT_TRUE(ReserveBuffers(alone.page));
      for (char c : memo) EmitMemoByte(alone.page, MapMemoChar(static_cast<unsigned char>(c)));
      const std::string expected(reinterpret_cast<const char*>(alone.page.writeBuffer.get()),
                                 alone.page.writeFill);

      ASSERT_EQ(ConvertedAlone(memo), expected) << "scan " << static_cast<int>(scan);
    }
  }
  }
}

// Bytes that are not plain, two in a row, at every place of the plain text around them, converted alone
// and all in one memo whose HTML is several write buffers long: the text comes out as it does byte by
// byte.
TEST_F(MemoTextTest, OtherBytesBackToBackConvertAsAlone) {
  const unsigned char others[] = {0x84, 0x00, '\r', '\n', '<', '>', 0xA1, 0x7F, '\t', 0xE1};
  const auto byteByByte = ByteByByte;

  for (MemoScan scan : ScansHere()) {
  SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan));
  ScanInUse inUse(scan);
  std::string all;
  for (unsigned char first : others) {
    for (unsigned char second : others) {
      for (std::size_t before = 0; before <= 34; ++before) {
        SCOPED_TRACE(testing::Message() << "bytes " << int{first} << ", " << int{second} << " after " << before);
        std::string memo = Filler(before);
        memo += static_cast<char>(first);
        memo += static_cast<char>(second);
        memo += Filler(before % 17);
        all += memo;
        ASSERT_EQ(ConvertedAlone(memo), byteByByte(memo));
      }
    }
  }
  // Escapes behind plain runs of every length up to a scan's: the HTML outgrows the write buffer several
  // times, and its fills end at many different places of a run.
  for (std::size_t plain = 0; plain < 16; ++plain) all += Repeat(Filler(plain) + "<", 2000);
  const std::string expected = byteByByte(all);
  ASSERT_GT(expected.size(), 5u * BufferSize);
  EXPECT_TRUE(ConvertedAlone(all) == expected);
  }
}

// The wide scans map the bytes that become one byte (tab, LF, umlauts, the bytes from 161 on) as they
// copy and stop at every other: each byte value behind runs of such bytes of every length up to more
// than a scan's, in memos that start anywhere in front of the end of the first read, comes out as it
// does byte by byte.
TEST_F(MemoTextTest, EveryByteAmongBytesThatBecomeOneConvertsAsAlone) {
  const std::string oneByteEach = "a\x84\t\xE1\n\x15\xA0\xFF\xAE\x81Z\xA1\x99#\x9A~";
  const auto oneByteRun = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += oneByteEach[i % oneByteEach.size()];
    return text;
  };
  for (MemoScan scan : ScansHere()) {
    ScanInUse inUse(scan);
    for (int b = 0; b < 256; ++b) {
      if (b == 26) continue;  // the end byte
      std::string chunks;
      for (std::size_t length = 0; length <= 40; ++length) chunks += oneByteRun(length) + static_cast<char>(b);
      for (std::size_t before : {0u, 3u, 4070u, 4085u, 4095u}) {
        SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan) << ", byte " << b << " after "
                                        << before << " bytes");
        const std::string memo = Filler(before) + chunks;
        ASSERT_EQ(ConvertedAlone(memo), ByteByByte(memo));
      }
    }
  }
}

// Markers and the end byte at every place of the first chunks of a long memo, with each way of
// scanning: in front of, at and behind the end of a 64-byte chunk of plain text, a CR whose next byte
// lies in the next chunk among them.
TEST_F(MemoTextTest, MarkersAndTheEndByteAtEveryPlaceOfALongMemo) {
  const std::string tail = Filler(150);
  for (MemoScan scan : ScansHere()) {
    ScanInUse inUse(scan);
    for (std::size_t before = 0; before <= 140; ++before) {
      SCOPED_TRACE(testing::Message() << "scan " << static_cast<int>(scan) << ", " << before << " bytes in front");
      const std::string head = Filler(before);
      // The byte behind each marker is skipped.
      const std::string listing = head + Open + "Z" + tail + Close + "Z<\r\n" + tail;
      EXPECT_EQ(ConvertedAlone(listing),
                ByteByByte(head) + "<PRE>" + ByteByByte(tail) + "</PRE>" + ByteByByte("<\r\n" + tail));
      const std::string ended = head + "\r\n\x1A" + tail;
      EXPECT_EQ(ConvertedAlone(ended), ByteByByte(head + "\r\n"));
    }
  }
}

}  // namespace
}  // namespace kleinweb

// The memo conversion on arbitrary memo bytes and offsets. The page must receive exactly what a plain
// byte-at-a-time reading of the memo rules gives, however the text falls across block reads and
// buffer flushes, and pageBytes must count exactly the bytes that reached the page.
//
// Input: byte 0 bit 0 = inListing before the memo; byte 1 = how often the memo body stands in the
// memo file: once below 0xF0, 2 + (byte 1 - 0xF0) / 4 times up to 0xFE, and for 0xFF as often as it takes
// for the text from the memo's offset on to pass one 65528-byte block (long inputs are slow; most faults
// show on short ones, the block and buffer boundaries on the long ones); bytes 2-3 = the memo's block, signed 16-bit little-endian; byte 4 = a
// further offset inside the block; the rest is the memo body.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "publish/output_writer.h"
#include "site/classic/memo_text.h"
#include "testing/memory_files.h"
#include "text/cp437_latin1.h"
#include "walk/run_state.h"

namespace kleinweb::fuzz {

namespace {

constexpr std::size_t InputHeaderLength = 5;
constexpr std::uint8_t RepeatFrom = 0xF0;
constexpr std::uint8_t RepeatPastTwoBlocks = 0xFF;
constexpr std::int64_t RepeatedOffsetLimit = 65536;
constexpr std::int64_t MemoBlockSize = 512;
constexpr unsigned char EndOfText = 26;
constexpr std::string_view StartMarker = "\r#PROGEIN";
constexpr std::string_view EndMarker = "\r#PROGAUS";

// Code page 437 to ISO-8859-1, the fourteen characters memo texts map.
unsigned char Mapped(unsigned char b) {
  switch (b) {
    case 0x15: return 0xA7;
    case 0x81: return 0xFC;
    case 0x82: return 0xE9;
    case 0x84: return 0xE4;
    case 0x85: return 0xE0;
    case 0x8A: return 0xE8;
    case 0x8E: return 0xC4;
    case 0x94: return 0xF6;
    case 0x99: return 0xD6;
    case 0x9A: return 0xDC;
    case 0xA0: return 0xE1;
    case 0xAE: return 0xAB;
    case 0xAF: return 0xBB;
    case 0xE1: return 0xDF;
    default: return b;
  }
}

// Control bytes and the unmapped upper half below 161 never reach a page.
bool Dropped(unsigned char b) {
  return b <= 8 || b == 11 || b == 12 || (b >= 14 && b <= 31) || (b >= 127 && b <= 160);
}

void AppendEmitted(std::string& out, unsigned char b) {
  switch (b) {
    case 13: out += "<BR>"; return;
    case 60: out += "&#60;"; return;
    case 62: out += "&#62;"; return;
    default: break;
  }
  if (!Dropped(b)) out += static_cast<char>(b);
}

// The memo rules one byte at a time over the whole text from its first byte: held bytes while they
// may begin a marker, a complete marker replaced (and the byte behind it skipped), the end at byte 26
// or at the end of the file, where held bytes are dropped.
std::string ReferenceConversion(std::string_view memo, bool& inListing) {
  std::string out;
  std::string pending;
  std::size_t at = 0;
  while (at < memo.size()) {
    unsigned char taken = static_cast<unsigned char>(memo[at++]);
    pending += static_cast<char>(Mapped(taken));
    bool ended = false;
    while (!pending.empty()) {
      std::size_t n = pending.size();
      bool startMatch = n <= StartMarker.size() && pending[n - 1] == StartMarker[n - 1];
      bool endMatch = n <= EndMarker.size() && pending[n - 1] == EndMarker[n - 1];
      if ((startMatch || endMatch) && (pending == StartMarker || pending == EndMarker)) {
        bool opening = pending == StartMarker;
        pending.clear();
        if (opening && !inListing) {
          inListing = true;
          out += "<PRE>";
        } else if (!opening && inListing) {
          inListing = false;
          out += "</PRE>";
        }
        if (at >= memo.size() || static_cast<unsigned char>(memo[at++]) == EndOfText) ended = true;
        break;
      }
      if (startMatch || endMatch) break;
      AppendEmitted(out, static_cast<unsigned char>(pending[0]));
      pending.erase(0, 1);
    }
    if (ended || taken == EndOfText) break;
  }
  return out;
}

}  // namespace

int MemoOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < InputHeaderLength) return 0;
  const bool listingBefore = (data[0] & 1) != 0;
  const std::size_t repeats = data[1] < RepeatFrom ? 1 : 2 + (data[1] - RepeatFrom) / 4;
  const auto block = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[2] | data[3] << 8));
  const std::int64_t offset64 = block * MemoBlockSize + data[4];
  const std::string_view body(reinterpret_cast<const char*>(data) + InputHeaderLength, size - InputHeaderLength);
  std::string memoFile;
  if (data[1] == RepeatPastTwoBlocks && !body.empty() && offset64 < RepeatedOffsetLimit) {
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(offset64, 0)) + BufferSize;
    while (memoFile.size() <= wanted) memoFile += body;
  } else {
    for (std::size_t i = 0; i < repeats; ++i) memoFile += body;
  }

  MemoryFileSystem memory;
  memory.PutFile("m.dbt", memoFile);

  SilentTerminal silent;
  TextScreen textScreen(silent);
  RunState run{memory, textScreen};
  FUZZ_CHECK(ReserveBuffers(run.page));
  FUZZ_CHECK(run.memo.memoFile.Open(memory, "m.dbt", OpenMode::Read).IsOk());
  FUZZ_CHECK(run.page.pageFile.Create(memory, "1.htm").IsOk());
  run.memo.inListing = listingBefore;
  run.ad.memoOffset = offset64;
  const std::int32_t bytesBefore = 17;  // an ad block was already counted into the page
  run.page.pageBytes = bytesBefore;
  ConvertMemo(run.memo, run.page, run.ad);
  FUZZ_CHECK(run.page.writeFill == 0);
  run.page.pageFile.Close();
  run.memo.memoFile.Close();

  const std::string page = memory.FileBytes("1.htm");
  FUZZ_CHECK(static_cast<std::int64_t>(run.page.pageBytes) - bytesBefore ==
             static_cast<std::int64_t>(page.size()));
  // The memo file is only read.
  FUZZ_CHECK(memory.FileBytes("m.dbt") == memoFile);
  for (int b = 0; b < 256; ++b) FUZZ_CHECK(MapMemoChar(static_cast<unsigned char>(b)) == Mapped(static_cast<unsigned char>(b)));

  if (offset64 >= 0) {
    bool listing = listingBefore;
    std::string expected;
    // Block 0 is the memo file's header: an offset of 0 means "no memo".
    if (offset64 > 0 && static_cast<std::uint64_t>(offset64) < memoFile.size()) {
      expected = ReferenceConversion(std::string_view(memoFile).substr(static_cast<std::size_t>(offset64)), listing);
    }
    FUZZ_CHECK(page == expected);
    FUZZ_CHECK(run.memo.inListing == listing);
  } else {
    // A negative offset (a negative MemoText) has no defined text, but the page stays clean HTML text:
    // no raw CR, no dropped control byte.
    for (unsigned char c : page) FUZZ_CHECK(c != 13 && !Dropped(c));
  }
  ReleaseBuffers(run.page);
  return 0;
}

}  // namespace kleinweb::fuzz

#ifndef KLEINWEB_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kleinweb::fuzz::MemoOneInput(data, size);
}
#endif

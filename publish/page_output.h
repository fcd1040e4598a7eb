// The page output of a run: the files its pages are written into, the writer behind them, the two
// buffers every byte of them passes, the byte count of the current ad page with the decision where the
// next ad goes, and the temporary group the pages stand in until they take their places
// (publish/page_files.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/writes_behind.h"
#include "publish/temporary_group.h"

namespace kleinweb {

inline constexpr std::uint16_t BufferSize = 65528;  // 65536 minus 8: the largest block the run reserves
inline constexpr std::int32_t DefaultPageLimit = 307200;

struct PageOutput {
  explicit PageOutput(FileSystem& fileSystem) : files(fileSystem) {}

  // Where every page is written.
  FileSystem& files;
  // The threads the page files hand their writes to, when the run has processors to spare
  // (publish/page_files.h). Declared before the files, which it outlives.
  WritesBehind writesBehind;
  // The current ad page, and the two files beside the ad pages (the classic frames, the modern issue
  // page).
  ByteFile pageFile;
  ByteFile contentsFile;
  ByteFile categoryIndexFile;
  // The modern issue's word file, written with its pages.
  ByteFile wordFile;

  // BufferSize bytes each (publish/output_writer.h): readBuffer holds the last block read of a memo
  // or of the overview page, writeBuffer the first writeFill bytes bound for pageFile.
  std::unique_ptr<unsigned char[]> readBuffer;
  std::unique_ptr<unsigned char[]> writeBuffer;
  std::uint16_t writeFill = 0;

  // The ad pages: the current one's number (0 before the first), the bytes counted into it, and the
  // size past which the next ad starts a new page.
  std::int32_t pageLimit = DefaultPageLimit;
  std::int32_t pageNumber = 0;
  std::int32_t pageBytes = 0;
  // 1: a new page is due at the next ad (before the first ad, and after the page split decided so);
  // 0: the next ad shares the current page. The classic pages keep -1 between the start of a page and
  // the decision, for the ad that opened the page.
  std::int8_t pageSwitch = 1;

  TemporaryGroup pageGroup;             // the pages' group in the issue directory
  std::string adPageSuffix;             // the ad pages' names: pageNumber and this (".htm")
  std::vector<std::string> namedPages;  // the other pages of the issue written so far, in order
};

// The page split, the same for every kind of site: once an ad page has grown past pageLimit, the next
// ad starts a new page; until then the next ad goes on the current page. Each writer decides it once
// per ad, at its own place in the ad, and starts a page for an ad when NewPageDue. A page limit of 0
// puts every ad on a page of its own, since every page holds bytes by then.
inline void DecidePageSplit(PageOutput& page) { page.pageSwitch = page.pageBytes > page.pageLimit ? 1 : 0; }
inline bool NewPageDue(const PageOutput& page) { return page.pageSwitch == 1; }

}  // namespace kleinweb

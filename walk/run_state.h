// The run state: everything one conversion run shares between its steps. The run driver owns one
// RunState and hands it to each step; a test can build one of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/status_lines.h"
#include "index/index_file.h"
#include "platform/byte_file.h"
#include "walk/memo_spans.h"
#include "publish/page_output.h"
#include "publish/temporary_group.h"
#include "table/dbf_table.h"
#include "table/memo_file.h"
#include "text/short_string.h"

namespace kleinweb {


// The memo position and the eleven texts ReadAdFields takes from every ad record.
inline constexpr std::size_t AdFieldsRead = 12;

// The walk's reads ahead (walk/ad_reads.h): what the thread holds and where the look-ahead stands, known
// only to the reading seam.
struct AdReadsAhead;
struct AdReadsAheadDeleter {
  void operator()(AdReadsAhead* reads) const;
};

struct RunState {
  ScreenRow screen;

  // Parameters and names.
  std::string masterDir;   // parameter 1, always ending in "\"
  std::string issueName;   // parameter 2 until the derivation step, then the directory name (1997_01)
  ShortString issueYear;   // "1997"
  ShortString issueMonth;  // "01"

  std::int32_t recordCounter = 0;

  // The walk's reads ahead (walk/ad_reads.h), when readsAhead allows them: present while they run.
  // Declared before the files they serve, so that they outlive them.
  bool readsAhead = true;
  std::unique_ptr<AdReadsAhead, AdReadsAheadDeleter> adReads;

  // Tables, index, files.
  DbfTable issueTable;
  DbfTable categoryTable;
  IndexFile keyIndex;
  std::string keyIndexPath;  // the temporary index's name, deleted at the end of every run
  TemporaryGroup indexGroup;  // the temporary index's group in the current directory
  ByteFile memoFile;
  PageOutput page;

  // Overview page merge.
  ShortString overviewLine;
  std::int32_t tailStart = 0;
  std::int32_t tailLength = 0;

  // Ad window.
  ShortString currentKey, nextKey, previousKey;
  std::uint8_t currentType = 0, nextType = 0, previousType = 0;
  std::int32_t memoOffset = 0;

  // Cleaned field texts of the current ad.
  ShortString Titelthem, Vorname, Name, Ort, Pseudo, Telefon, Strasse, Fax, PLZ, Vermerk, Postland;
  // The numbers of the fields ReadAdFields reads, found in issueTable for its layoutSerial
  // adFieldsSerial (0: not found yet).
  std::uint32_t adFieldsSerial = 0;
  std::array<int, AdFieldsRead> adFieldNumbers{};

  // Category values.
  ShortString categoryCode;
  ShortString mainCategory;
  ShortString lastMainCategory;
  ShortString categoryText;
  bool mainHeadingWritten = false;

  // Memo conversion: the spans noted while the index is built, the current memo's first read, and
  // readBuffer holding the block read last, readCount bytes of it.
  MemoSpans memoSpans;
  std::size_t memoFirstRead = MemoFirstRead;
  MemoReader memoReader;
  std::uint16_t readCount = 0;
  std::uint16_t readPos = 0;
  unsigned char memoChar = 0;
  ShortString pendingText;
  std::uint8_t pendingLength = 0;
  bool inListing = false;
};

}  // namespace kleinweb

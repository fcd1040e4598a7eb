// Where the walk reads its ads: the issue table, the temporary index that orders its records by key,
// and the reads ahead that serve the table and the memo file while the walk runs (walk/ad_reads.h).
#pragma once

#include <memory>

#include "index/index_file.h"
#include "table/dbf_table.h"

namespace kleinweb {

// The walk's reads ahead: what the thread holds and where the look-ahead stands, known only to
// walk/ad_reads.cpp.
struct AdReadsAhead;
struct AdReadsAheadDeleter {
  void operator()(AdReadsAhead* reads) const;
};

struct AdSource {
  // The reads ahead, when readsAhead allows them: present while they run. Declared before the files
  // they serve (and before the memo file, which a run declares behind its ad source), so that they
  // outlive them.
  bool readsAhead = true;
  std::unique_ptr<AdReadsAhead, AdReadsAheadDeleter> adReads;

  DbfTable issueTable;
  IndexFile keyIndex;
};

}  // namespace kleinweb

// An index whose file and page transfers note their failures in a record of the test's, as the run's
// index notes them in the run's.
#pragma once

#include <memory>

#include "index/index_file.h"
#include "platform/status.h"

namespace kleinweb::testing_support {

inline std::unique_ptr<IndexFile> ReportingIndex(FailureRecord& failures) {
  auto index = std::make_unique<IndexFile>();
  index->failures = &failures;
  index->file.ReportFailuresTo(&failures);
  return index;
}

}  // namespace kleinweb::testing_support

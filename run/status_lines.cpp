#include "run/status_lines.h"

#include <string>

#include "console/text_screen.h"
#include "text/number_format.h"

namespace kleinweb {

void ShowStatusLine(RunState& run, std::string_view text) {
  WriteAt(1, run.statusRow, AttributeNormal, text);
  run.statusRow = static_cast<std::uint8_t>(run.statusRow + 1);
}

void ShowProgressLine(RunState& run, std::int32_t count) {
  // The percentage's fraction is dropped, not rounded: FormatWhole keeps the whole-number part.
  double percent = static_cast<double>(run.recordCounter) / static_cast<double>(count) * 100.0;
  // One text for every ad's line: the line is written once per ad and must not allocate.
  static std::string line;
  line.clear();
  AppendWhole(line, run.recordCounter);
  line += " von ";
  AppendWhole(line, count);
  line += " bearbeitet (";
  line += FormatWhole(percent);
  line += "%)";
  WriteAt(1, run.statusRow, AttributeNormal, line);
}

}  // namespace kleinweb

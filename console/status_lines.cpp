#include "console/status_lines.h"

#include <string>

#include "console/text_screen.h"
#include "text/number_format.h"
#include "text/page_text.h"

namespace kleinweb {

void ShowStatusLine(RunState& run, std::string_view text) {
  WriteAt(1, run.statusRow, AttributeNormal, text);
  run.statusRow = static_cast<std::uint8_t>(run.statusRow + 1);
}

void ShowProgressLine(RunState& run, std::int32_t count) {
  // The percentage's fraction is dropped, not rounded: FormatWhole keeps the whole-number part.
  double percent = static_cast<double>(run.recordCounter) / static_cast<double>(count) * 100.0;
  // The line is written once per ad and must not allocate. Its middle, " von COUNT bearbeitet (", is
  // the same for every ad of a walk: it is kept for the count it was made for.
  static PageText middle;
  static std::int32_t middleCount = 0;
  if (middle.Size() == 0 || middleCount != count) {
    middle.Clear();
    middle.Append(" von ");
    AppendWhole(middle, count);
    middle.Append(" bearbeitet (");
    middleCount = count;
  }
  static PageText line;
  line.Clear();
  AppendWhole(line, run.recordCounter);
  line.Append(middle.View());
  line.Append(FormatWhole(percent));
  line.Append("%)");
  WriteAt(1, run.statusRow, AttributeNormal, line.View());
}

}  // namespace kleinweb

// The program's command line: its options, its operands and what the call asks for.
//
//   kleinweb [--output DIR] [--quiet] [--modern] MASTER_DIR ISSUE [PAGE_KB]
//   kleinweb [--output DIR] [--jobs N] [--quiet] [--modern] --all MASTER_DIR ARCHIVE_DIR [PAGE_KB]
//   kleinweb --help | -h | --version
//
// Options may stand anywhere before "--", which ends them; a value follows its option as the next word
// or behind "=" (--output=site). A word that starts with "-" and a digit is an operand (a negative
// PAGE_KB), as is "-" alone. Every option is listed once, in the table in command_line.cpp, which also
// says whether an archive run hands it on to the run of each issue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kleinweb {

// The option an archive run gives each issue's run of a modern site.
inline constexpr std::string_view ArchiveRunOption = "--ohne-suchindex";

enum class Request { Convert, Archive, Help, Version, Wrong };

struct CommandLine {
  Request request = Request::Wrong;
  std::string problem;                // Wrong: what is wrong with the call (German, UTF-8), one sentence
  std::vector<std::string> warnings;  // sentences for standard error that do not stop the call

  std::string masterDir;              // operand 1
  std::string issue;                  // operand 2: the issue table without .DBF, or the archive directory
  std::optional<std::string> pageKb;  // operand 3 as given
  // The page size a run hands on: operand 3 when it is a whole number, "0" for any other text, which
  // means the same (a page per ad) without the warning.
  std::optional<std::string> PageKbForRuns() const;

  std::string outputDir;  // empty: the current directory
  int jobs = 0;           // issues converted at a time by an archive run; 0: one per usable processor
  bool quiet = false;     // only errors and warnings, on standard error
  bool modern = false;    // the modern site instead of the classic pages
  // --ohne-suchindex, which an archive run gives each issue's run: the archive run builds the search
  // index once after all of them.
  bool withoutSearchIndex = false;

  // The options, as words, that every issue's run of an archive run is given.
  std::vector<std::string> perIssueOptions;
};

// `words` without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// True when `text` is a whole number as the page size is read: blanks ignored, an optional sign, then
// decimal digits or "$" and hexadecimal digits, within 32 bits.
bool IsWholeNumber(const std::string& text);

}  // namespace kleinweb

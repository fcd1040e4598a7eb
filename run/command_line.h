// The program's command line: its options, its operands and what the call asks for.
//
//   kleinweb [-o DIR] [-q] [--modern] MASTER_DIR ISSUE [PAGE_KB]
//   kleinweb [-o DIR] [-j N] [-q] [--modern] --all MASTER_DIR ARCHIVE_DIR [PAGE_KB]
//   kleinweb --help | -h | --version
//
// Options may stand anywhere before "--", which ends them; a value follows its option as the next word,
// behind "=" (--output=site) or, for a short form, right behind it (-osite). A word that starts with "-"
// and a digit is an operand (a negative PAGE_KB), as is "-" alone. Every option is listed once, in the
// table in command_line.cpp: its forms, its value, the line --help shows for it, and whether an archive
// run hands it on to the run of each issue. --help, the man pages and the tests all read that table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kleinweb {

// The option an archive run gives each issue's run of a modern site.
inline constexpr std::string_view ArchiveRunOption = "--ohne-suchindex";
// The option an archive run gives each issue's run, which then reports to it on standard output, one
// line each, ended by a line end:
//   "DONE COUNT"   whenever the whole percentage of its walk grows, and once at the walk's end: DONE of
//                  the COUNT ads converted (decimal);
//   PublishedReport once its pages and the overview page are in their places, as its last line. A stop
//                  that arrives during the commit waits for the commit's end, so that a run that reported
//                  it published its issue whatever its exit code.
inline constexpr std::string_view ProgressReportOption = "--fortschritt";
inline constexpr std::string_view PublishedReport = "VEROEFFENTLICHT";
// The option an archive run gives each issue's run in its place where nobody sees how far the runs are
// (--quiet, or no terminal): the run reports PublishedReport alone, and the archive run is not woken
// for every percent of every walk.
inline constexpr std::string_view PublishedReportOption = "--veroeffentlicht";

enum class Request { Convert, Archive, Help, Version, Wrong };

struct CommandLine {
  Request request = Request::Wrong;
  std::string problem;                // Wrong: what is wrong with the call (German, UTF-8), one sentence
  std::vector<std::string> warnings;  // sentences for standard error that do not stop the call

  std::string masterDir;              // operand 1
  // Operand 2: the issue table without .DBF (a trailing ".DBF" in any case is taken off), or the archive
  // directory as given.
  std::string issue;
  std::optional<std::string> pageKb;  // operand 3 as given
  // The page size a run hands on: operand 3 when it is a page size, "0" for any other text, which means
  // the same (a page per ad) without the warning.
  std::optional<std::string> PageKbForRuns() const;

  std::string outputDir;  // empty: the current directory
  int jobs = 0;           // issues converted at a time by an archive run; 0: one per usable processor
  bool quiet = false;     // only errors and warnings, on standard error
  bool modern = false;    // the modern site instead of the classic pages
  // --ohne-suchindex, which an archive run gives each issue's run: the archive run builds the search
  // index once after all of them.
  bool withoutSearchIndex = false;
  bool reportProgress = false;  // ProgressReportOption or PublishedReportOption
  bool reportWalk = false;      // ProgressReportOption

  // The options, as words, that every issue's run of an archive run is given.
  std::vector<std::string> perIssueOptions;
};

// `words` without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// How the page size reads: blanks ignored, an optional sign, then decimal digits or "$" and hexadecimal
// digits. A number within 32 bits that is not negative is a page size; every other text gives a page
// per ad, with a warning that says which of the three it is.
enum class PageSizeReading { PageSize, NotANumber, Negative, TooLarge };
PageSizeReading ReadPageSize(const std::string& text);

// An option as --help and the man pages list it.
struct ListedOption {
  char shortForm;               // 0 when it has none
  std::string_view longForm;    // "--output"
  std::string_view valueName;   // "VERZ" as --help writes it; empty when it takes no value
  std::string_view helpText;    // what it does, code page 437
};

// Every option a user gives, in the order --help lists them; the options an archive run gives its runs
// are not among them.
std::vector<ListedOption> ListedOptions();

}  // namespace kleinweb

/*
 * Turns the words of a call into a CommandLine, with the Options table deciding which words are
 * options and what each one does. ParseCommandLine goes over the words twice: the first pass looks
 * for a request for help or version, the second applies the options in order through the table's
 * setters and collects the operands. The operands are checked last, because what the second one
 * means depends on whether --all was among the options. The first problem found ends the parsing
 * with the request Wrong, while a third operand that ReadPageSize does not accept leaves only a
 * warning.
 */
#include "run/command_line.h"

#include <charconv>
#include <string_view>

#include "text/string_helpers.h"

namespace kleinweb {

namespace {

// Has to stay in lower case: EndsInTableExtension folds the letters of the name before it
// compares, not those of this constant.
constexpr std::string_view TableExtension = ".dbf";

std::string Quoted(std::string_view text) { return "\u201E" + std::string(text) + "\u201C"; }

// The setters share one signature so that the table can hold them as function pointers. A setter
// that refuses its value fills `problem` and returns false, which ParseCommandLine turns into a
// Wrong call. An empty value comes from "--output=" or from an empty next word.
bool SetOutput(CommandLine& line, std::string_view value, std::string& problem) {
  if (value.empty()) {
    problem = "Die Option --output braucht ein Verzeichnis.";
    return false;
  }
  line.outputDir = value;
  return true;
}

bool SetJobs(CommandLine& line, std::string_view value, std::string& problem) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  // from_chars stops at the first character that does not fit, so the end is compared as well:
  // "4x" leaves `end` at the x and is refused. A number beyond int sets `error`; "0" and "-2" are
  // read but lie below 1.
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1) {
    problem = "Die Option --jobs braucht eine ganze Zahl ab 1, nicht " + Quoted(value) + ".";
    return false;
  }
  // At least 1 here, so ParseCommandLine can take a 0 in this field to mean that --jobs was not
  // given.
  line.jobs = jobs;
  return true;
}

bool SetArchive(CommandLine& line, std::string_view, std::string&) {
  line.request = Request::Archive;
  return true;
}

bool SetQuiet(CommandLine& line, std::string_view, std::string&) {
  line.quiet = true;
  return true;
}

bool SetModern(CommandLine& line, std::string_view, std::string&) {
  line.modern = true;
  return true;
}

bool SetWithoutSearchIndex(CommandLine& line, std::string_view, std::string&) {
  line.withoutSearchIndex = true;
  return true;
}

bool SetReportProgress(CommandLine& line, std::string_view, std::string&) {
  line.reportProgress = true;
  line.reportWalk = true;
  return true;
}

// Leaves reportWalk as it is: when ProgressReportOption is given too, the walk is reported
// whichever of the two comes first.
bool SetReportPublished(CommandLine& line, std::string_view, std::string&) {
  line.reportProgress = true;
  return true;
}

// One row of the table. An empty `form.valueName` marks an option without a value, and FindOption
// and ParseCommandLine both go by it.
struct Option {
  ListedOption form;
  bool listed;             // shown by --help and the man pages
  bool handedToEachIssue;  // an archive run gives it to the run of every issue
  // Help and Version: the whole call asks for that, wherever the option stands before "--"; the other
  // options are applied.
  Request asks;
  // Null in the rows whose `asks` is Help or Version; ParseCommandLine tests for null before it
  // calls a setter.
  bool (*apply)(CommandLine& line, std::string_view value, std::string& problem);
};

// The help texts are screen texts (code page 437) of at most 51 characters.
constexpr Option Options[] = {
    {{'o', "--output", "VERZ", "die Website in VERZ statt im aktuellen Verzeichnis"}, true, true,
     Request::Wrong, SetOutput},
    {{'j', "--jobs", "N", "bis zu N Ausgaben zugleich (mit --all)"}, true, false, Request::Wrong, SetJobs},
    {{'q', "--quiet", "", "nur Fehlermeldungen und Warnungen"}, true, false, Request::Wrong, SetQuiet},
    {{0, "--modern", "", "die moderne Website statt der klassischen Seiten"}, true, true, Request::Wrong,
     SetModern},
    {{0, "--all", "", "alle Ausgaben eines Archivverzeichnisses"}, true, false, Request::Wrong, SetArchive},
    {{'h', "--help", "", "zeigt diese Hilfe"}, true, false, Request::Help, nullptr},
    {{0, "--version", "", "zeigt Version, Copyright und Lizenz"}, true, false, Request::Version, nullptr},
    {{0, ArchiveRunOption, "", ""}, false, false, Request::Wrong, SetWithoutSearchIndex},
    {{0, ProgressReportOption, "", ""}, false, false, Request::Wrong, SetReportProgress},
    {{0, PublishedReportOption, "", ""}, false, false, Request::Wrong, SetReportPublished},
};

// The option a word names and, for a short form with its value attached (-osite), where that value
// starts; nullptr for a word that names none.
const Option* FindOption(std::string_view word, std::size_t& valueAt) {
  // npos means that the word carries no value. That differs from an empty value: "--output=" gives
  // 9, the length of the word, and the value cut from there is "".
  valueAt = std::string_view::npos;
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
    for (const Option& option : Options) {
      if (option.form.shortForm == 0 || option.form.shortForm != word[1]) continue;
      if (word.size() == 2) return &option;
      // Short forms cannot be joined: "-qh" names no option here and is reported as unknown.
      if (option.form.valueName.empty()) return nullptr;
      valueAt = 2;
      return &option;
    }
    return nullptr;
  }
  const std::size_t equals = word.find('=');
  // Without "=" `equals` is npos and the whole word is the name. The name has to match in full, so
  // "--out" does not stand for "--output".
  const std::string_view name = word.substr(0, equals);
  for (const Option& option : Options) {
    if (option.form.longForm != name) continue;
    if (equals != std::string_view::npos) valueAt = equals + 1;
    return &option;
  }
  return nullptr;
}

// Also true for "--", which ParseCommandLine handles before it looks for an option. A true result
// guarantees two characters, which the parser relies on when it reads word[1].
bool IsOptionWord(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return !(word[1] >= '0' && word[1] <= '9');
}

// Sets `line.problem` and the request Wrong; returns the line.
CommandLine Wrong(CommandLine& line, std::string problem) {
  line.request = Request::Wrong;
  line.problem = std::move(problem);
  return line;
}

bool EndsInTableExtension(std::string_view name) {
  // A name that is nothing but the extension does not count, so cutting the extension off leaves
  // at least one character.
  if (name.size() <= TableExtension.size()) return false;
  const std::string_view end = name.substr(name.size() - TableExtension.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != TableExtension[i]) return false;
  }
  return true;
}

// The page size warning: what the text is, and what the run does with it.
std::string PageSizeWarning(const std::string& text, PageSizeReading reading) {
  std::string warning = "Die Seitengr\u00F6\u00DFe " + Quoted(text);
  switch (reading) {
    case PageSizeReading::Negative: warning += " ist negativ"; break;
    case PageSizeReading::TooLarge: warning += " ist zu gro\u00DF (h\u00F6chstens 2147483647)"; break;
    default: warning += " ist keine ganze Zahl"; break;
  }
  return warning + "; jede Anzeige kommt auf eine eigene Seite.";
}

}  // namespace

PageSizeReading ReadPageSize(const std::string& text) {
  const ShortString packed = DeleteChar(text, ' ');
  // A view into `packed`, which therefore has to live as long as `digits` is used.
  std::string_view digits = packed;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const bool hexadecimal = !digits.empty() && digits.front() == '$';
  if (hexadecimal) digits.remove_prefix(1);
  // Tested once the sign and the "$" are gone, so that "", "-" and "$" alone are no numbers. The
  // sign comes before the "$": "-$10" passes on, "$-10" fails at the "-" below.
  if (digits.empty() || text.size() > 255) return PageSizeReading::NotANumber;
  for (char c : digits) {
    const bool decimal = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!decimal && !(hexadecimal && hex)) return PageSizeReading::NotANumber;
  }
  // Only digits: TextToLong gives 0 for one beyond 32 bits, and a written zero is zero.
  const std::int32_t value = TextToLong(text);
  // A 0 read from digits that are not all zeros means out of range: "3000000000" is TooLarge and
  // "-3000000000" Negative. "000" and "-0" go on to the return below and are the page size 0.
  if (value == 0 && digits.find_first_not_of('0') != std::string_view::npos) {
    return negative ? PageSizeReading::Negative : PageSizeReading::TooLarge;
  }
  return value < 0 ? PageSizeReading::Negative : PageSizeReading::PageSize;
}

std::vector<ListedOption> ListedOptions() {
  std::vector<ListedOption> listed;
  for (const Option& option : Options) {
    if (option.listed) listed.push_back(option.form);
  }
  return listed;
}

std::optional<std::string> CommandLine::PageKbForRuns() const {
  if (!pageKb) return std::nullopt;
  return ReadPageSize(*pageKb) == PageSizeReading::PageSize ? *pageKb : std::string("0");
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  // This pass does not know which words are values of other options, so "-o --help" asks for help
  // as well. The first such word wins, and mistakes elsewhere in the call are not reported.
  for (const std::string& word : words) {
    if (word == "--") break;
    std::size_t valueAt = 0;
    const Option* option = FindOption(word, valueAt);
    if (option != nullptr && option->asks != Request::Wrong && valueAt == std::string_view::npos) {
      line.request = option->asks;
      return line;
    }
  }

  // Set before the options are applied, so that SetArchive can replace it.
  line.request = Request::Convert;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // `optionsEnded` is tested first, which makes a second "--" an operand.
    if (optionsEnded || !IsOptionWord(word)) {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::size_t valueAt = 0;
    const Option* option = FindOption(word, valueAt);
    if (option == nullptr) {
      const bool shortForm = word[1] != '-';
      // Cuts a long form at its "=": "--foo=1" is reported as "--foo".
      return Wrong(line, "Unbekannte Option " + Quoted(shortForm ? word : word.substr(0, word.find('='))) + ".");
    }
    const std::string name(option->form.longForm);
    // --help and --version standing alone were taken above: here they carry a value.
    if (option->apply == nullptr) return Wrong(line, "Die Option " + name + " erwartet keinen Wert.");
    std::string value;
    if (!option->form.valueName.empty()) {
      if (valueAt != std::string_view::npos) {
        value = word.substr(valueAt);
      } else if (i + 1 < words.size()) {
        // Takes the next word whatever it starts with; the increment keeps the loop from reading
        // it again as an option or operand.
        value = words[++i];
      } else {
        return Wrong(line, "Der Option " + name + " fehlt ihr Wert.");
      }
    } else if (valueAt != std::string_view::npos) {
      return Wrong(line, "Die Option " + name + " erwartet keinen Wert.");
    }
    std::string problem;
    if (!option->apply(line, value, problem)) return Wrong(line, problem);
    // The words are handed on in their long form, with the value as a word of its own: "-osite"
    // becomes "--output" and "site". An option given twice is handed on twice in the same order,
    // so the last value wins there too.
    if (option->handedToEachIssue) {
      line.perIssueOptions.push_back(name);
      if (!option->form.valueName.empty()) line.perIssueOptions.push_back(value);
    }
  }

  const bool archive = line.request == Request::Archive;
  // Can be tested only after the loop, since --all may stand behind --jobs.
  if (line.jobs != 0 && !archive) return Wrong(line, "Die Option --jobs gilt nur zusammen mit --all.");
  const char* const second = archive ? "das Archivverzeichnis" : "die Ausgabentabelle";
  if (operands.empty()) {
    return Wrong(line, std::string("Es fehlen das Stammdatenverzeichnis und ") + second + ".");
  }
  if (operands.size() == 1) return Wrong(line, std::string("Es fehlt ") + second + ".");
  if (operands.size() > 3) {
    return Wrong(line, "Zu viele Parameter: " + Quoted(operands[3]) + " ist einer zu viel.");
  }
  line.masterDir = operands[0];
  line.issue = operands[1];
  // The issue as a shell's completion writes it, with its table's extension.
  if (!archive && EndsInTableExtension(line.issue)) line.issue.resize(line.issue.size() - TableExtension.size());
  if (operands.size() == 3) {
    line.pageKb = operands[2];
    if (const PageSizeReading reading = ReadPageSize(operands[2]); reading != PageSizeReading::PageSize) {
      line.warnings.push_back(PageSizeWarning(operands[2], reading));
    }
  }
  return line;
}

}  // namespace kleinweb

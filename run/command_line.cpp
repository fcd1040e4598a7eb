/*
 * Turns the words of a call into a CommandLine in two passes: the first looks only for help or the
 * version, the second sorts the words into options and operands. The function that the option
 * table names for an option stores its value or reports a problem, and the first problem ends the
 * parse through Wrong. Checks that need several words, such as --jobs without --all, wait until
 * all words are read, so the order of the options does not matter to them.
 */
#include "run/command_line.h"

#include <charconv>
#include <string_view>

#include "text/string_helpers.h"

namespace kleinweb {

namespace {

std::string Quoted(std::string_view text) { return "\u201E" + std::string(text) + "\u201C"; }

bool SetOutput(CommandLine& line, std::string_view value, std::string& problem) {
  if (value.empty()) {
    problem = "Die Option --output braucht ein Verzeichnis.";
    return false;
  }
  line.outputDir = value;
  return true;
}

// from_chars skips no blanks and takes no plus sign, and the test of its end refuses text behind
// the digits: "4" is stored, while "+4", "4x", "0", an empty value and a number too large for int
// are refused.
bool SetJobs(CommandLine& line, std::string_view value, std::string& problem) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
  if (error != std::errc() || end != value.data() + value.size() || jobs < 1) {
    problem = "Die Option --jobs braucht eine ganze Zahl ab 1, nicht " + Quoted(value) + ".";
    return false;
  }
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

struct Option {
  std::string_view name;
  bool takesValue;
  bool handedToEachIssue;  // an archive run gives it to the run of every issue
  bool (*apply)(CommandLine& line, std::string_view value, std::string& problem);
};

// --help and --version are looked for before these, anywhere on the line.
constexpr Option Options[] = {
    {"--output", true, true, SetOutput},
    {"--jobs", true, false, SetJobs},
    {"--quiet", false, false, SetQuiet},
    {"--modern", false, true, SetModern},
    {"--all", false, false, SetArchive},
    {ArchiveRunOption, false, false, SetWithoutSearchIndex},
};

const Option* FindOption(std::string_view name) {
  for (const Option& option : Options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// "--" counts as an option word too, so the parser has to test for it before it searches the
// table. "-5" and "-" do not count.
bool IsOptionWord(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return !(word[1] >= '0' && word[1] <= '9');
}

// Tells a written zero from unreadable text: "-$00" loses its sign and "$" and leaves "00", which
// is a zero, while "+" or "$" alone leaves nothing and is none.
bool IsZero(const std::string& text) {
  const ShortString packed = DeleteChar(text, ' ');
  std::string_view rest = packed;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  if (rest.empty()) return false;
  for (char c : rest) {
    if (c != '0') return false;
  }
  return true;
}

// Sets `line.problem` and the request Wrong; returns the line.
CommandLine Wrong(CommandLine& line, std::string problem) {
  line.request = Request::Wrong;
  line.problem = std::move(problem);
  return line;
}

}  // namespace

bool IsWholeNumber(const std::string& text) {
  // TextToLong gives 0 for every text it cannot read; only a written zero is a number then.
  return text.size() <= 255 && (TextToLong(text) != 0 || IsZero(text));
}

std::optional<std::string> CommandLine::PageKbForRuns() const {
  if (!pageKb) return std::nullopt;
  return IsWholeNumber(*pageKb) ? *pageKb : std::string("0");
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  // Runs before any option is checked, so a call with an unknown option still gets its help when
  // --help stands in front of "--".
  for (const std::string& word : words) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      line.request = Request::Help;
      return line;
    }
    if (word == "--version") {
      line.request = Request::Version;
      return line;
    }
  }

  // Set before the second pass, because --all replaces it there.
  line.request = Request::Convert;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || !IsOptionWord(word)) {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first "=" splits the word: "--output=a=b" gives the value "a=b". Without one,
    // substr takes the whole word as the name.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const Option* option = FindOption(name);
    if (option == nullptr) return Wrong(line, "Unbekannte Option " + Quoted(name) + ".");
    std::string value;
    if (option->takesValue) {
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < words.size()) {
        // The next word is the value whatever it looks like, even with a leading "-"; stepping i
        // keeps it from being read again as an option or operand.
        value = words[++i];
      } else {
        return Wrong(line, "Der Option " + name + " fehlt ihr Wert.");
      }
    } else if (equals != std::string::npos) {
      return Wrong(line, "Die Option " + name + " erwartet keinen Wert.");
    }
    std::string problem;
    if (!option->apply(line, value, problem)) return Wrong(line, problem);
    if (option->handedToEachIssue) {
      // Name and value go on as two words even when they came joined by "=". A repeated option is
      // added again, and the later value wins when the words are parsed.
      line.perIssueOptions.push_back(name);
      if (option->takesValue) line.perIssueOptions.push_back(value);
    }
  }

  const bool archive = line.request == Request::Archive;
  // 0 can only mean that --jobs was not given, since SetJobs refuses values below 1.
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
  if (operands.size() == 3) {
    line.pageKb = operands[2];
    // Unlike the errors above, this leaves the request as it is; PageKbForRuns later replaces the
    // text with "0".
    if (!IsWholeNumber(operands[2])) {
      line.warnings.push_back("Die Seitengr\u00F6\u00DFe " + Quoted(operands[2]) +
                              " ist keine ganze Zahl; jede Anzeige kommt auf eine eigene Seite.");
    }
  }
  return line;
}

}  // namespace kleinweb

// Where the screen's bytes go: standard output for real runs, a string for tests; and standard error.
#pragma once

#include <string>
#include <string_view>

namespace kleinweb {

class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  // UTF-8 text, control sequences included when IsTerminal().
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() {}
  // True when the output is an interactive terminal that understands VT/ANSI control sequences.
  virtual bool IsTerminal() const = 0;
  // Width in columns, when known; 0 otherwise.
  virtual int Columns() const { return 0; }
};

// Standard output, unbuffered beyond one screen operation. A Windows console shows the text through
// the wide-character API, with its control sequences enabled; when they cannot be, it counts as no
// terminal and gets plain lines. Output to a file or a pipe gets the bytes as they are. A terminal whose
// user asks for no colours (NO_COLOR), or, on a POSIX system, one that TERM names as taking no control
// sequences, counts as no terminal as well (TerminalTakesSequences): it gets the plain lines a pipe
// gets, which hold no control sequence at all.
TerminalSink& StandardOutputTerminal();

// Whether an interactive terminal is drawn on with control sequences, given the values of NO_COLOR and
// TERM (nullptr when unset). Not when NO_COLOR is set to any non-empty value (no-color.org); not when
// `termNamesTheTerminal` (a POSIX system) and TERM is unset, empty or "dumb". A Windows console has no
// TERM of its own.
bool TerminalTakesSequences(const char* noColor, const char* term, bool termNamesTheTerminal);
// Writes UTF-8 text to standard error at once, in the same way as standard output.
void WriteStandardError(std::string_view text);

// Takes everything and shows nothing: the screen of a run asked to be quiet.
class SilentTerminal : public TerminalSink {
 public:
  void Write(std::string_view) override {}
  bool IsTerminal() const override { return false; }
};

// Collects everything written, for tests.
class CapturedTerminal : public TerminalSink {
 public:
  explicit CapturedTerminal(bool isTerminal) : isTerminal_(isTerminal) {}
  void Write(std::string_view bytes) override { output.append(bytes); }
  bool IsTerminal() const override { return isTerminal_; }
  int Columns() const override { return 80; }
  std::string output;

 private:
  bool isTerminal_;
};

}  // namespace kleinweb

// Programs this one starts and waits for (the runs of the issues of an archive), and the stop signals
// that arrive meanwhile.
//
// A child gets no standard input; what it writes to its standard output is read line by line, and the
// last whole line is kept as its report (how far it is, say); everything it writes to its standard
// error is collected for the parent. While a ChildProcesses object lives it catches the
// signals that would stop the program (interrupt, terminate, hang-up, quit, a broken pipe): instead of
// ending the program they make WaitForNext return StopAsked once, and StopAll hands the stop on to every
// child still running, so that each ends in its own clean way and is then waited for as usual.
//
// Ownership: one object at a time, used by one thread; it owns every child it started until
// WaitForNext has reported its end. The destructor waits for children still running.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kleinweb {

struct ChildEnd {
  int id = 0;               // as Start returned it
  int exitCode = -1;        // the code the child exited with; -1 when it was ended from outside
  int endedBy = 0;          // the signal (or code) that ended it from outside, 0 when it exited itself
  std::string errorOutput;  // what it wrote to its standard error, cut after ErrorOutputLimit bytes
  std::string lastReport;   // the last whole line it wrote to its standard output, as LastReport reads it
};

inline constexpr std::size_t ErrorOutputLimit = 64 * 1024;

class ChildProcesses {
 public:
  // Reported: a child wrote a whole line to its standard output (LastReport). TimePassed: the wait's
  // time ran out first.
  enum class Event { ChildEnded, StopAsked, NothingRunning, Reported, TimePassed };

  ChildProcesses();
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts `program` with `words` (not counting the program's own name); `id` is the child's, above 0,
  // or 0 when the system refused.
  Status Start(const std::string& program, const std::vector<std::string>& words, int& id);
  std::size_t Running() const;

  // Waits until a child ends (filling `end`), a child reports, a stop signal arrives or, when
  // `milliseconds` is not negative, that time has passed. NothingRunning when no child is running and
  // no stop signal is pending.
  Event WaitForNext(ChildEnd& end, int milliseconds = -1);
  // The last whole line (without its line end) that the running child `id` wrote to its standard
  // output; empty when none.
  std::string LastReport(int id) const;
  // Hands the stop on to every child still running.
  void StopAll();
  // The stop signal's number once one arrived (the exit code of a program it ends is 128 + it), else 0.
  int StopSignal() const;
  // The signal's number StopAll hands on to the children, which end with 128 + it: the stop signal,
  // but for a broken pipe, which concerns this process only and asks them to terminate. 0 before a
  // stop signal arrived.
  int StopHandedOn() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The path of the program this process is running, for starting it again, as a host path ("/" between
// directories); empty when unknown.
std::string OwnProgramPath();

}  // namespace kleinweb

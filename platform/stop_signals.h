// The signals that stop a run, and what the process does when one arrives.
//
// While a StopSignalGuard lives, a stop signal (interrupt, terminate, hang-up, quit, and a broken pipe
// on the screen output) makes the process remove every temporary path noted here, show the cursor again
// below the status lines when the screen is a terminal, and end with exit code 128 + the signal's number.
// A write beyond the file size limit does not end the process: it fails, and the run reports the file.
// The handler does only what may be done inside a signal handler: the paths and the cursor row are kept
// in fixed storage written before a signal can need them, and a path is noted while StopSignalBlock
// holds the signals back, so that no signal finds a temporary file created but not yet noted.
//
// Ownership: one guard at a time, set up and torn down by the thread that runs the conversion; the
// noting and the cursor calls come from that thread too. The handler may run on any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace kleinweb {

// The handler removes the temporary paths noted in a fixed table of slots, numbered from 0, one path
// each, in the order of their numbers, after the numbered series. Which path takes which slot is the
// caller's to choose; a slot outside the table notes nothing and holds no path.
inline constexpr int TemporarySlotCount = 8;

class StopSignalGuard {
 public:
  StopSignalGuard();
  ~StopSignalGuard();  // restores the previous handlers and forgets every path
  StopSignalGuard(const StopSignalGuard&) = delete;
  StopSignalGuard& operator=(const StopSignalGuard&) = delete;
};

// Holds the stop signals back for its lifetime; a signal that arrives meanwhile is handled at its end.
// Blocks may nest.
class StopSignalBlock {
 public:
  StopSignalBlock();
  ~StopSignalBlock();
  StopSignalBlock(const StopSignalBlock&) = delete;
  StopSignalBlock& operator=(const StopSignalBlock&) = delete;
};

// Notes the path of `slot` (0 to TemporarySlotCount - 1) for removal; a path too long for the fixed
// storage is not noted (the run's own names are short). An empty path forgets the slot.
void NoteTemporaryPath(int slot, std::string_view path);
void ForgetTemporaryPath(int slot);
// The noted path, empty when none.
std::string_view NotedTemporaryPath(int slot);
// Removes the slot's path directly, without the file system seam, and forgets it: for when even the
// seam's removal cannot run (memory ran out).
void RemoveNotedPathDirectly(int slot);

// A numbered series of temporary paths, prefix + n + suffix for n from 1 to the count set: the pages
// of a run, noted as each is about to be created. A count of 0 (the start) removes none.
void NoteTemporarySeries(std::string_view prefix, std::string_view suffix);
void SetTemporarySeriesCount(int count);
void ForgetTemporarySeries();
// The series as noted: prefix, suffix, count (an empty prefix: no series).
std::string_view NotedSeriesPrefix();
std::string_view NotedSeriesSuffix();
int NotedSeriesCount();

// A directory the run created and removes again, when it is empty, after the paths above: the issue
// directory of a run that does not publish.
void NoteTemporaryDirectory(std::string_view path);
void ForgetTemporaryDirectory();
std::string_view NotedTemporaryDirectory();

// Whether the screen is a terminal, and the row the cursor is put on when a signal ends the run (0:
// the cursor is left where it is).
void SetStopScreen(bool onTerminal);
void SetStopCursorRow(int row);

}  // namespace kleinweb

// The stop signals on a POSIX system: sigaction for the handler, sigprocmask for the blocks.
#include "platform/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include "platform/posix_stop_signal_list.h"

namespace kleinweb {

namespace {

constexpr std::size_t PathCapacity = 4096;

// Fixed arrays rather than strings, so that the signal handler can read the names without
// allocating or taking a lock. An empty first byte means nothing is noted there.
char notedPaths[TemporarySlotCount][PathCapacity] = {};
char seriesPrefix[PathCapacity] = {};
char notedDirectory[PathCapacity] = {};
char seriesSuffix[32] = {};
// The handler reads these while the program may be changing them; sig_atomic_t makes each load and
// store indivisible with respect to a signal.
volatile std::sig_atomic_t seriesCount = 0;
volatile std::sig_atomic_t cursorRow = 0;
volatile std::sig_atomic_t onTerminal = 0;

// One saved set for the whole program, so only one StopSignalGuard may be alive at a time: a
// second would overwrite what the first has to restore.
struct sigaction previousActions[std::size(StopSignalNumbers)] = {};
struct sigaction previousFileSizeAction = {};
int blockDepth = 0;
sigset_t maskBeforeBlock;

bool IsSlot(int slot) { return slot >= 0 && slot < TemporarySlotCount; }

// prefix + n + suffix into `path`, which holds PathCapacity + 32 bytes.
void SeriesPath(int n, char* path) {
  // Built by hand because the handler calls this, and the printf family is not async-signal-safe.
  std::size_t length = 0;
  for (const char* c = seriesPrefix; *c != '\0'; ++c) path[length++] = *c;
  char digits[12];
  int d = 0;
  // Digits come out lowest first and are copied back in reverse: 12 gives '2', '1', then "12". The
  // do loop makes 0 yield one digit.
  do {
    digits[d++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (d > 0) path[length++] = digits[--d];
  for (const char* c = seriesSuffix; *c != '\0'; ++c) path[length++] = *c;
  path[length] = '\0';
}

// Runs in signal context, so it keeps to async-signal-safe calls: unlink, rmdir, write and _exit.
extern "C" void OnStopSignal(int signo) {
  if (seriesPrefix[0] != '\0') {
    char path[PathCapacity + 32];
    // Series files are numbered from 1 up to and including the count.
    for (int n = 1; n <= static_cast<int>(seriesCount); ++n) {
      SeriesPath(n, path);
      unlink(path);
    }
  }
  // Files go before the directory, since rmdir fails while it still holds one.
  for (char* path : notedPaths) {
    if (path[0] != '\0') unlink(path);
  }
  if (notedDirectory[0] != '\0') rmdir(notedDirectory);  // only when empty
  if (onTerminal && cursorRow > 0) {
    // ESC [ 0 m (normal colours), ESC [ ? 2 5 h (cursor shown), ESC [ row ; 1 H.
    char sequence[32];
    std::size_t n = 0;
    for (char c : std::string_view("\x1b[0m\x1b[?25h\x1b[")) sequence[n++] = c;
    // Row 12 ends the sequence as ESC [ 12 ; 1 H, the first column of that row.
    int row = static_cast<int>(cursorRow);
    char digits[4];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + row % 10);
      row /= 10;
    } while (row > 0 && d < 4);
    while (d > 0) sequence[n++] = digits[--d];
    sequence[n++] = ';';
    sequence[n++] = '1';
    sequence[n++] = 'H';
    ssize_t ignored = write(STDOUT_FILENO, sequence, n);
    (void)ignored;
  }
  // _exit runs no destructors or exit handlers, which could touch state the signal interrupted.
  // The status follows the shell's convention: SIGINT (2) gives 130.
  _exit(128 + signo);
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : StopSignalNumbers) sigaddset(&set, s);
  return set;
}

}  // namespace

StopSignalGuard::StopSignalGuard() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // The other stop signals are held back while the handler runs, so a second one cannot interrupt
  // the removal.
  action.sa_mask = StopSignalSet();
  for (std::size_t i = 0; i < std::size(StopSignalNumbers); ++i) {
    sigaction(StopSignalNumbers[i], &action, &previousActions[i]);
  }
  // A write beyond the file size limit then fails with EFBIG, on whichever thread, and is reported as a
  // failure to write that file.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction);
}

StopSignalGuard::~StopSignalGuard() {
  for (std::size_t i = 0; i < std::size(StopSignalNumbers); ++i) {
    sigaction(StopSignalNumbers[i], &previousActions[i], nullptr);
  }
  sigaction(SIGXFSZ, &previousFileSizeAction, nullptr);
  // The notes are cleared after the former actions are back.
  for (char* path : notedPaths) path[0] = '\0';
  ForgetTemporarySeries();
  ForgetTemporaryDirectory();
  cursorRow = 0;
}

StopSignalBlock::StopSignalBlock() {
  // Blocks nest: only the outermost saves the mask, and only its end restores it. A stop signal
  // arriving in between stays pending until then.
  if (blockDepth++ > 0) return;
  sigset_t set = StopSignalSet();
  sigprocmask(SIG_BLOCK, &set, &maskBeforeBlock);
}

StopSignalBlock::~StopSignalBlock() {
  if (--blockDepth > 0) return;
  sigprocmask(SIG_SETMASK, &maskBeforeBlock, nullptr);
}

void NoteTemporaryPath(int slot, std::string_view path) {
  if (!IsSlot(slot)) return;
  // The longest path taken is 4095 bytes, leaving one for the terminator; a refused path leaves
  // the slot as it was.
  if (path.size() >= PathCapacity) return;  // never cut a name: a cut one could name another file
  char* noted = notedPaths[slot];
  std::memcpy(noted, path.data(), path.size());
  noted[path.size()] = '\0';
}

void ForgetTemporaryPath(int slot) {
  if (IsSlot(slot)) notedPaths[slot][0] = '\0';
}

std::string_view NotedTemporaryPath(int slot) { return IsSlot(slot) ? notedPaths[slot] : ""; }

void RemoveNotedPathDirectly(int slot) {
  if (!IsSlot(slot)) return;
  char* noted = notedPaths[slot];
  // Unlinked before the note is cleared: a signal in between merely tries the removal again.
  if (noted[0] != '\0') unlink(noted);
  noted[0] = '\0';
}

void NoteTemporarySeries(std::string_view prefix, std::string_view suffix) {
  // With the count at 0 the handler removes no series file while the names are being replaced;
  // SetTemporarySeriesCount then says how many exist.
  seriesCount = 0;
  seriesPrefix[0] = '\0';
  if (prefix.size() >= PathCapacity || suffix.size() >= sizeof seriesSuffix) return;
  std::memcpy(seriesSuffix, suffix.data(), suffix.size());
  seriesSuffix[suffix.size()] = '\0';
  std::memcpy(seriesPrefix, prefix.data(), prefix.size());
  seriesPrefix[prefix.size()] = '\0';
}

void SetTemporarySeriesCount(int count) { seriesCount = count; }

void ForgetTemporarySeries() {
  seriesCount = 0;
  seriesPrefix[0] = '\0';
}

void NoteTemporaryDirectory(std::string_view path) {
  if (path.size() >= PathCapacity) return;
  std::memcpy(notedDirectory, path.data(), path.size());
  notedDirectory[path.size()] = '\0';
}

void ForgetTemporaryDirectory() { notedDirectory[0] = '\0'; }

// This view, like the other noted names, points into the static buffer and changes with the next
// note.
std::string_view NotedTemporaryDirectory() { return notedDirectory; }

std::string_view NotedSeriesPrefix() { return seriesPrefix; }
std::string_view NotedSeriesSuffix() { return seriesSuffix; }
int NotedSeriesCount() { return static_cast<int>(seriesCount); }

void SetStopScreen(bool terminal) { onTerminal = terminal ? 1 : 0; }
void SetStopCursorRow(int row) { cursorRow = row; }

}  // namespace kleinweb

// The stop signals on Windows: Ctrl-C, Ctrl-Break and the closing of the console window, through a
// console control handler.
//
// The system calls the handler on a thread of its own while the program's threads go on, unlike a
// POSIX signal handler, which stops the thread it runs on. So every call here that notes or blocks takes
// one lock, and the handler takes it and keeps it: it waits for a block in progress to end, and once it
// holds the lock the conversion thread stops at its next call here. Pages are noted and created inside a
// block; for any file noted and then created outside one, the handler removes what is noted, waits for
// the conversion thread to reach its next call (at most StopWaitMs), and removes again. It then
// ends the process with TerminateProcess, which runs no exit handlers of a program still at work. The
// exit code is 128 + the event's signal number (platform/windows_stop_events.h).
//
// The noted paths are kept as UTF-16 in fixed storage as well, so the handler needs no memory.
#include <atomic>
#include <cstring>

#include "platform/stop_signals.h"
#include "platform/windows_stop_events.h"
#include "platform/windows_wide.h"

namespace kleinweb {

namespace {

constexpr std::size_t PathCapacity = 4096;
constexpr DWORD StopWaitMs = 2000;

char notedPaths[TemporarySlotCount][PathCapacity] = {};
wchar_t notedWidePaths[TemporarySlotCount][PathCapacity] = {};
constexpr std::size_t SuffixCapacity = 32;
char seriesPrefix[PathCapacity] = {};
char seriesSuffix[SuffixCapacity] = {};
wchar_t wideSeriesPrefix[PathCapacity] = {};
wchar_t wideSeriesSuffix[SuffixCapacity] = {};
std::atomic<int> seriesCount{0};
char notedDirectory[PathCapacity] = {};
wchar_t notedWideDirectory[PathCapacity] = {};
std::atomic<int> cursorRow{0};
std::atomic<bool> onTerminal{false};

// Held by StopSignalBlock (recursively, as blocks nest) and, for good, by the handler.
CRITICAL_SECTION& BlockLock() {
  static CRITICAL_SECTION lock = [] {
    CRITICAL_SECTION made;
    ::InitializeCriticalSection(&made);
    return made;
  }();
  return lock;
}

// Set by the conversion thread when it finds the lock held by the handler: it stops there.
HANDLE ConversionStopped() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// The lock for the conversion thread. Only the handler holds it against that thread.
void EnterBlockLock() {
  if (::TryEnterCriticalSection(&BlockLock())) return;
  ::SetEvent(ConversionStopped());
  ::EnterCriticalSection(&BlockLock());
}

void LeaveBlockLock() { ::LeaveCriticalSection(&BlockLock()); }

bool IsSlot(int slot) { return slot >= 0 && slot < TemporarySlotCount; }

void RemoveWide(const wchar_t* path) {
  if (path[0] == L'\0') return;
  if (!::DeleteFileW(path)) {
    const DWORD attributes = ::GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
      ::SetFileAttributesW(path, rest == 0 ? FILE_ATTRIBUTE_NORMAL : rest);
      ::DeleteFileW(path);
    }
  }
}

// Appends to `out` at `length`; the callers' buffers have room for what they append.
void Append(wchar_t* out, std::size_t& length, const wchar_t* text) {
  for (const wchar_t* c = text; *c != L'\0'; ++c) out[length++] = *c;
}
void AppendNumber(wchar_t* out, std::size_t& length, int number) {
  wchar_t digits[12];
  int d = 0;
  do {
    digits[d++] = static_cast<wchar_t>(L'0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (d > 0) out[length++] = digits[--d];
}

// The series' members prefix + n + suffix, n from 1 to the count.
void RemoveSeries() {
  if (wideSeriesPrefix[0] == L'\0') return;
  const int count = seriesCount.load();
  for (int n = 1; n <= count; ++n) {
    wchar_t path[PathCapacity + SuffixCapacity + 12];
    std::size_t length = 0;
    Append(path, length, wideSeriesPrefix);
    AppendNumber(path, length, n);
    Append(path, length, wideSeriesSuffix);
    path[length] = L'\0';
    RemoveWide(path);
  }
}

void PutCursorBelowStatusLines() {
  const int row = cursorRow.load();
  if (!onTerminal.load() || row <= 0 || row > 9999) return;
  // ESC [ 0 m (normal colours), ESC [ ? 2 5 h (cursor shown), ESC [ row ; 1 H.
  wchar_t sequence[32];
  std::size_t n = 0;
  Append(sequence, n, L"\x1b[0m\x1b[?25h\x1b[");
  AppendNumber(sequence, n, row);
  Append(sequence, n, L";1H");
  DWORD written = 0;
  ::WriteConsoleW(::GetStdHandle(STD_OUTPUT_HANDLE), sequence, static_cast<DWORD>(n), &written, nullptr);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  const int signalNumber = StopSignalNumber(event);
  if (signalNumber == 0) return FALSE;
  const int exitCode = 128 + signalNumber;
  ::EnterCriticalSection(&BlockLock());
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) ::WaitForSingleObject(ConversionStopped(), StopWaitMs);
    RemoveSeries();
    for (wchar_t* path : notedWidePaths) RemoveWide(path);  // in slot order: lock files last
    if (notedWideDirectory[0] != L'\0') ::RemoveDirectoryW(notedWideDirectory);  // only when empty
  }
  PutCursorBelowStatusLines();
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  return TRUE;
}

}  // namespace

StopSignalGuard::StopSignalGuard() {
  BlockLock();
  ConversionStopped();
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopSignalGuard::~StopSignalGuard() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  EnterBlockLock();
  for (int i = 0; i < TemporarySlotCount; ++i) {
    notedPaths[i][0] = '\0';
    notedWidePaths[i][0] = L'\0';
  }
  LeaveBlockLock();
  ForgetTemporarySeries();
  ForgetTemporaryDirectory();
  cursorRow = 0;
}

StopSignalBlock::StopSignalBlock() { EnterBlockLock(); }
StopSignalBlock::~StopSignalBlock() { LeaveBlockLock(); }

void NoteTemporaryPath(int slot, std::string_view path) {
  if (!IsSlot(slot)) return;
  if (path.size() >= PathCapacity) return;  // never cut a name: a cut one could name another file
  const std::wstring wide = WideFromUtf8(path);
  if (wide.size() >= PathCapacity) return;
  EnterBlockLock();
  char* noted = notedPaths[slot];
  std::memcpy(noted, path.data(), path.size());
  noted[path.size()] = '\0';
  wchar_t* notedWide = notedWidePaths[slot];
  std::wmemcpy(notedWide, wide.data(), wide.size());
  notedWide[wide.size()] = L'\0';
  LeaveBlockLock();
}

void ForgetTemporaryPath(int slot) {
  if (!IsSlot(slot)) return;
  EnterBlockLock();
  notedPaths[slot][0] = '\0';
  notedWidePaths[slot][0] = L'\0';
  LeaveBlockLock();
}

std::string_view NotedTemporaryPath(int slot) { return IsSlot(slot) ? notedPaths[slot] : ""; }

void RemoveNotedPathDirectly(int slot) {
  if (!IsSlot(slot)) return;
  EnterBlockLock();
  RemoveWide(notedWidePaths[slot]);
  notedWidePaths[slot][0] = L'\0';
  notedPaths[slot][0] = '\0';
  LeaveBlockLock();
}

void NoteTemporarySeries(std::string_view prefix, std::string_view suffix) {
  const std::wstring widePrefix = WideFromUtf8(prefix), wideSuffix = WideFromUtf8(suffix);
  EnterBlockLock();
  seriesCount = 0;
  seriesPrefix[0] = '\0';
  wideSeriesPrefix[0] = L'\0';
  if (prefix.size() < PathCapacity && suffix.size() < SuffixCapacity && widePrefix.size() < PathCapacity &&
      wideSuffix.size() < SuffixCapacity) {
    std::memcpy(seriesSuffix, suffix.data(), suffix.size());
    seriesSuffix[suffix.size()] = '\0';
    std::memcpy(seriesPrefix, prefix.data(), prefix.size());
    seriesPrefix[prefix.size()] = '\0';
    std::wmemcpy(wideSeriesSuffix, wideSuffix.data(), wideSuffix.size());
    wideSeriesSuffix[wideSuffix.size()] = L'\0';
    std::wmemcpy(wideSeriesPrefix, widePrefix.data(), widePrefix.size());
    wideSeriesPrefix[widePrefix.size()] = L'\0';
  }
  LeaveBlockLock();
}

void SetTemporarySeriesCount(int count) {
  EnterBlockLock();
  seriesCount = count;
  LeaveBlockLock();
}

void ForgetTemporarySeries() {
  EnterBlockLock();
  seriesCount = 0;
  seriesPrefix[0] = '\0';
  wideSeriesPrefix[0] = L'\0';
  LeaveBlockLock();
}

void NoteTemporaryDirectory(std::string_view path) {
  const std::wstring wide = WideFromUtf8(path);
  if (path.size() >= PathCapacity || wide.size() >= PathCapacity) return;
  EnterBlockLock();
  std::memcpy(notedDirectory, path.data(), path.size());
  notedDirectory[path.size()] = '\0';
  std::wmemcpy(notedWideDirectory, wide.data(), wide.size());
  notedWideDirectory[wide.size()] = L'\0';
  LeaveBlockLock();
}

void ForgetTemporaryDirectory() {
  EnterBlockLock();
  notedDirectory[0] = '\0';
  notedWideDirectory[0] = L'\0';
  LeaveBlockLock();
}

std::string_view NotedTemporaryDirectory() { return notedDirectory; }

std::string_view NotedSeriesPrefix() { return seriesPrefix; }
std::string_view NotedSeriesSuffix() { return seriesSuffix; }
int NotedSeriesCount() { return seriesCount.load(); }

void SetStopScreen(bool terminal) { onTerminal = terminal; }
void SetStopCursorRow(int row) { cursorRow = row; }

}  // namespace kleinweb

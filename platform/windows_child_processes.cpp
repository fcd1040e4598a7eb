// Children started with CreateProcessW. Each child's standard error is an anonymous pipe that a thread
// of the parent reads to its end (the end comes only when the child has ended, or closed it); that
// thread then puts the child on the list of ended ones, which WaitForNext takes them from. Its standard
// output is a second pipe with a thread of its own, which keeps the last whole line as the child's
// report and notes that a report came. Standard input is the NUL device.
//
// Stops: the children share this process's console and process group, so Ctrl-C, Ctrl-Break and the
// console's closing reach each of them by themselves, as a terminal's interrupt reaches a whole
// process group on POSIX systems, and each ends in its clean way with 128 + the stop's number. The
// console control handler here notes the stop and wakes WaitForNext; StopAll has nothing left to hand
// on (an event cannot be sent to one process of a group but to all, this one included). The stop's
// number is the event's signal number (platform/windows_stop_events.h).
//
// Ownership: the list of ended children, the children's reports, the report flag, the stop and the
// condition variable belong to the state's mutex; the reader threads and the control handler take it
// to change them.
#include "platform/child_processes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/windows_stop_events.h"
#include "platform/windows_wide.h"

namespace kleinweb {

namespace {

constexpr DWORD ReadChunk = 4096;
// The longest report kept; a longer line is cut there.
constexpr std::size_t ReportLimit = 256;

struct Child {
  int id = 0;
  HANDLE process = nullptr;
  HANDLE errorPipe = nullptr;
  HANDLE outputPipe = nullptr;
  std::string errorOutput;  // written by the reader thread until it has put the child on the ended list
  std::string lastReport;   // the state's mutex
  std::thread reader;
  std::thread reportReader;
};

// One word of a command line as CommandLineToArgvW and the C runtime read it back: quoted when it holds
// a blank or a quote or is empty, a quote escaped with "\", and backslashes doubled where they stand
// before a quote.
std::wstring QuotedWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

struct ChildProcesses::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Child>> children;
  std::deque<int> ended;
  bool reported = false;  // a child completed a line on its standard output since the last wait
  int stopSignal = 0;
  bool stopReported = false;
  int nextId = 1;
};

namespace {

ChildProcesses::State* handlerState = nullptr;  // the one living object's state, for the handler

BOOL WINAPI OnConsoleControlWhileWaiting(DWORD event) {
  const int number = StopSignalNumber(event);
  if (number == 0) return FALSE;
  ChildProcesses::State* state = handlerState;
  if (state == nullptr) return FALSE;
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    if (state->stopSignal == 0) state->stopSignal = number;
  }
  state->changed.notify_all();
  return TRUE;
}

void ReadUntilEnd(ChildProcesses::State& state, Child& child) {
  char buffer[ReadChunk];
  DWORD got = 0;
  while (::ReadFile(child.errorPipe, buffer, ReadChunk, &got, nullptr) && got > 0) {
    const std::size_t room = ErrorOutputLimit - std::min(ErrorOutputLimit, child.errorOutput.size());
    child.errorOutput.append(buffer, std::min<std::size_t>(room, got));
  }
  {
    std::lock_guard<std::mutex> hold(state.mutex);
    state.ended.push_back(child.id);
  }
  state.changed.notify_all();
}

void ReadReports(ChildProcesses::State& state, Child& child) {
  char buffer[ReadChunk];
  DWORD got = 0;
  std::string partialLine;
  while (::ReadFile(child.outputPipe, buffer, ReadChunk, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      if (buffer[i] == '\r') continue;
      if (buffer[i] != '\n') {
        if (partialLine.size() < ReportLimit) partialLine += buffer[i];
        continue;
      }
      {
        std::lock_guard<std::mutex> hold(state.mutex);
        child.lastReport = std::move(partialLine);
        state.reported = true;
      }
      partialLine.clear();
      state.changed.notify_all();
    }
  }
}

ChildEnd Reap(Child& child) {
  if (child.reader.joinable()) child.reader.join();
  if (child.reportReader.joinable()) child.reportReader.join();
  ::WaitForSingleObject(child.process, INFINITE);
  ChildEnd end;
  end.id = child.id;
  end.errorOutput = std::move(child.errorOutput);
  end.lastReport = child.lastReport;  // its reader has ended with the pipe
  DWORD code = 0;
  if (::GetExitCodeProcess(child.process, &code)) end.exitCode = static_cast<int>(code);
  ::CloseHandle(child.process);
  ::CloseHandle(child.errorPipe);
  ::CloseHandle(child.outputPipe);
  return end;
}

}  // namespace

ChildProcesses::ChildProcesses() : state_(std::make_unique<State>()) {
  handlerState = state_.get();
  ::SetConsoleCtrlHandler(OnConsoleControlWhileWaiting, TRUE);
}

ChildProcesses::~ChildProcesses() {
  for (auto& child : state_->children) Reap(*child);
  ::SetConsoleCtrlHandler(OnConsoleControlWhileWaiting, FALSE);
  handlerState = nullptr;
}

Status ChildProcesses::Start(const std::string& program, const std::vector<std::string>& words, int& id) {
  id = 0;
  const std::wstring application = WideFromUtf8(program);
  std::wstring commandLine = QuotedWord(application);
  for (const std::string& word : words) commandLine += L" " + QuotedWord(WideFromUtf8(word));

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
    return Status::System(ErrnoFromWin32(::GetLastError()));
  }
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);  // the parent's end stays with the parent
  HANDLE reportEnd = nullptr, output = nullptr;
  if (!::CreatePipe(&reportEnd, &output, &inherited, 0)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
    return Status::System(ErrnoFromWin32(error));
  }
  ::SetHandleInformation(reportEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = OpenNul(GENERIC_READ);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION started{};
  const BOOL created = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, nullptr,
                                        nullptr, &startup, &started);
  const DWORD createError = ::GetLastError();
  ::CloseHandle(writeEnd);  // the child holds the only writing end now: its end is the pipe's end
  if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
  ::CloseHandle(output);  // likewise: the child's end is the report pipe's end
  if (!created) {
    ::CloseHandle(readEnd);
    ::CloseHandle(reportEnd);
    return Status::System(ErrnoFromWin32(createError));
  }
  ::CloseHandle(started.hThread);

  auto child = std::make_unique<Child>();
  child->process = started.hProcess;
  child->errorPipe = readEnd;
  child->outputPipe = reportEnd;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    child->id = state_->nextId++;
  }
  Child& running = *child;
  try {
    running.reportReader = std::thread([this, &running] { ReadReports(*state_, running); });
    running.reader = std::thread([this, &running] { ReadUntilEnd(*state_, running); });
  } catch (const std::exception&) {
    ::TerminateProcess(running.process, 1);
    ::WaitForSingleObject(running.process, INFINITE);
    if (running.reportReader.joinable()) running.reportReader.join();  // the pipe ended with the child
    ::CloseHandle(running.process);
    ::CloseHandle(running.errorPipe);
    ::CloseHandle(running.outputPipe);
    return Status::System(EAGAIN);
  }
  const int startedId = running.id;
  std::lock_guard<std::mutex> hold(state_->mutex);
  state_->children.push_back(std::move(child));
  id = startedId;
  return Status();
}

std::size_t ChildProcesses::Running() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->children.size();
}

ChildProcesses::Event ChildProcesses::WaitForNext(ChildEnd& end, int milliseconds) {
  std::unique_lock<std::mutex> hold(state_->mutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  for (;;) {
    if (state_->stopSignal != 0 && !state_->stopReported) {
      state_->stopReported = true;
      return Event::StopAsked;
    }
    if (state_->children.empty()) return Event::NothingRunning;
    if (!state_->ended.empty()) {
      const int id = state_->ended.front();
      state_->ended.pop_front();
      auto found = std::find_if(state_->children.begin(), state_->children.end(),
                                [id](const std::unique_ptr<Child>& child) { return child->id == id; });
      std::unique_ptr<Child> child = std::move(*found);
      state_->children.erase(found);
      hold.unlock();
      end = Reap(*child);
      return Event::ChildEnded;
    }
    if (state_->reported) {
      state_->reported = false;
      return Event::Reported;
    }
    if (milliseconds < 0) {
      state_->changed.wait(hold);
    } else if (state_->changed.wait_until(hold, deadline) == std::cv_status::timeout) {
      return Event::TimePassed;
    }
  }
}

std::string ChildProcesses::LastReport(int id) const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  for (const auto& child : state_->children) {
    if (child->id == id) return child->lastReport;
  }
  return {};
}

void ChildProcesses::StopAll() {
  // Every child received the stop this process received: see the head of this file.
}

int ChildProcesses::StopSignal() const {
  std::lock_guard<std::mutex> hold(state_->mutex);
  return state_->stopSignal;
}

// The children received the very stop this process received.
int ChildProcesses::StopHandedOn() const { return StopSignal(); }

std::string OwnProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      std::string utf8 = Utf8FromWide(path);
      std::replace(utf8.begin(), utf8.end(), '\\', '/');  // a host path, as the program writes them
      return utf8;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace kleinweb

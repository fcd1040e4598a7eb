// Children started with posix_spawn; each one's standard error and standard output are pipes that the
// parent reads. A child has ended when its error pipe reports the end (the child closes it only by
// ending), and is then reaped with waitpid; what is left on its output pipe is read after that, so that
// no report it wrote before it ended is lost. The signal handler writes one byte into a pipe of its own
// that the same poll watches, so that a stop signal wakes the waiting parent without a race.
#include "platform/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

#include "platform/posix_stop_signal_list.h"

extern char** environ;

namespace kleinweb {

namespace {

constexpr std::size_t ReadChunk = 4096;

// Shared between the handler and normal code, hence the type. Only the first signal is kept, and
// it stays until the object is destroyed.
volatile std::sig_atomic_t caughtSignal = 0;
int wakeWriteEnd = -1;

extern "C" void OnStopSignalWhileWaiting(int signo) {
  // The interrupted code may be about to look at errno, and write can change it.
  const int savedErrno = errno;
  if (caughtSignal == 0) caughtSignal = signo;
  if (wakeWriteEnd >= 0) {
    const char byte = 1;
    // The pipe does not block. If it is full the byte is lost without harm, because the bytes
    // already in it wake the poll.
    ssize_t ignored = write(wakeWriteEnd, &byte, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

// The longest report kept; a longer line is cut there.
constexpr std::size_t ReportLimit = 256;

struct Child {
  int id = 0;
  pid_t pid = 0;
  int errorPipe = -1;
  int outputPipe = -1;  // -1 once it reported its end
  std::string errorOutput;
  std::string partialLine;  // what follows the last line end on standard output
  std::string lastReport;
};

// Takes what was read from a child's standard output; true when it completed a line.
bool TakeOutput(Child& child, const char* bytes, std::size_t count) {
  bool completed = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      child.lastReport = std::move(child.partialLine);
      child.partialLine.clear();
      completed = true;
    } else if (child.partialLine.size() < ReportLimit) {
      child.partialLine += bytes[i];
    }
  }
  return completed;
}

// Waits for the child, whose standard error has ended, and reads what is left of its standard output to
// the end, so that its last report is the last line it wrote.
ChildEnd Reap(Child& child) {
  ChildEnd end;
  end.id = child.id;
  end.errorOutput = std::move(child.errorOutput);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child.outputPipe >= 0) {
    char buffer[ReadChunk];
    for (;;) {
      const ssize_t n = read(child.outputPipe, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      TakeOutput(child, buffer, static_cast<std::size_t>(n));
    }
    close(child.outputPipe);
    child.outputPipe = -1;
  }
  end.lastReport = child.lastReport;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.endedBy = WTERMSIG(status);
  return end;
}

}  // namespace

struct ChildProcesses::State {
  std::vector<Child> children;
  int nextId = 1;
  int wakeRead = -1;
  int wakeWrite = -1;
  bool stopReported = false;
  struct sigaction previous[std::size(StopSignalNumbers)] {};
};

ChildProcesses::ChildProcesses() : state_(std::make_unique<State>()) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    state_->wakeRead = wake[0];
    state_->wakeWrite = wake[1];
  }
  caughtSignal = 0;
  wakeWriteEnd = state_->wakeWrite;
  struct sigaction action {};
  action.sa_handler = OnStopSignalWhileWaiting;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(StopSignalNumbers); ++i) {
    sigaction(StopSignalNumbers[i], &action, &state_->previous[i]);
  }
}

ChildProcesses::~ChildProcesses() {
  for (Child& child : state_->children) {
    close(child.errorPipe);
    if (child.outputPipe >= 0) close(child.outputPipe);
    child.outputPipe = -1;  // a child nobody waits for reports to no one
    Reap(child);
  }
  for (std::size_t i = 0; i < std::size(StopSignalNumbers); ++i) {
    sigaction(StopSignalNumbers[i], &state_->previous[i], nullptr);
  }
  wakeWriteEnd = -1;
  caughtSignal = 0;
  if (state_->wakeRead >= 0) close(state_->wakeRead);
  if (state_->wakeWrite >= 0) close(state_->wakeWrite);
}

Status ChildProcesses::Start(const std::string& program, const std::vector<std::string>& words, int& id) {
  id = 0;
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    return Status::System(errno);
  }
  int outputPipe[2];
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    const int error = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    return Status::System(error);
  }
  std::vector<std::string> argvText = {program};
  argvText.insert(argvText.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : argvText) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
  // The child starts with no signal held back and the default action for the stop signals, whatever
  // this process was given; it sets up its own handling.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (int s : StopSignalNumbers) sigaddset(&stops, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(errorPipe[1]);
  close(outputPipe[1]);
  if (spawned != 0) {
    close(errorPipe[0]);
    close(outputPipe[0]);
    return Status::System(spawned);
  }
  Child child;
  child.id = state_->nextId++;
  child.pid = pid;
  child.errorPipe = errorPipe[0];
  child.outputPipe = outputPipe[0];
  state_->children.push_back(std::move(child));
  id = state_->children.back().id;
  return Status();
}

std::size_t ChildProcesses::Running() const { return state_->children.size(); }

ChildProcesses::Event ChildProcesses::WaitForNext(ChildEnd& end, int milliseconds) {
  std::vector<pollfd> watched;
  std::vector<std::pair<std::size_t, bool>> watchedPipe;  // for each watched entry after the first: the
                                                          // child's place, and whether it is its output
  for (;;) {
    if (caughtSignal != 0 && !state_->stopReported) {
      state_->stopReported = true;
      return Event::StopAsked;
    }
    if (state_->children.empty()) return Event::NothingRunning;

    watched.clear();
    watchedPipe.clear();
    watched.push_back(pollfd{state_->wakeRead, POLLIN, 0});
    for (std::size_t c = 0; c < state_->children.size(); ++c) {
      const Child& child = state_->children[c];
      watched.push_back(pollfd{child.errorPipe, POLLIN, 0});
      watchedPipe.emplace_back(c, false);
      if (child.outputPipe >= 0) {
        watched.push_back(pollfd{child.outputPipe, POLLIN, 0});
        watchedPipe.emplace_back(c, true);
      }
    }
    const int ready = poll(watched.data(), watched.size(), milliseconds);
    if (ready < 0) continue;  // EINTR: a signal, looked at above
    if (ready == 0) return Event::TimePassed;

    if (watched[0].revents != 0) {
      char drained[64];
      while (read(state_->wakeRead, drained, sizeof drained) > 0) {
      }
    }
    bool reported = false;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      const auto [place, isOutput] = watchedPipe[i - 1];
      Child& child = state_->children[place];
      char buffer[ReadChunk];
      const int fd = isOutput ? child.outputPipe : child.errorPipe;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (isOutput) {
        if (n > 0) {
          reported = TakeOutput(child, buffer, static_cast<std::size_t>(n)) || reported;
        } else {
          close(child.outputPipe);
          child.outputPipe = -1;
        }
        continue;
      }
      if (n > 0) {
        const std::size_t room = ErrorOutputLimit - std::min(ErrorOutputLimit, child.errorOutput.size());
        child.errorOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        continue;
      }
      close(child.errorPipe);
      end = Reap(child);
      state_->children.erase(state_->children.begin() + static_cast<std::ptrdiff_t>(place));
      return Event::ChildEnded;
    }
    if (reported) return Event::Reported;
  }
}

std::string ChildProcesses::LastReport(int id) const {
  for (const Child& child : state_->children) {
    if (child.id == id) return child.lastReport;
  }
  return {};
}

void ChildProcesses::StopAll() {
  const int handedOn = caughtSignal == 0 ? SIGTERM : StopHandedOn();
  for (const Child& child : state_->children) kill(child.pid, handedOn);
}

int ChildProcesses::StopSignal() const { return static_cast<int>(caughtSignal); }

int ChildProcesses::StopHandedOn() const {
  // A closed output pipe concerns this process only; the children are asked to terminate.
  return caughtSignal == SIGPIPE ? SIGTERM : static_cast<int>(caughtSignal);
}

std::string OwnProgramPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating zero and cuts a long path silently. A completely filled buffer
  // may be such a cut, so it counts as failure and gives an empty string.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace kleinweb

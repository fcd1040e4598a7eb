// Runs of the built program on a pseudo-terminal, and the screen they leave, replayed from the bytes.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/conversion_fixture.h"

namespace kleinweb::conversion_testing {

// Replays what the program wrote to its terminal onto an 80 x 25 grid of characters.
struct ReplayedScreen {
  std::vector<std::vector<std::string>> cells = std::vector<std::vector<std::string>>(26, std::vector<std::string>(81, " "));
  int row = 1, column = 1;

  void Replay(const std::string& bytes) {
    int savedRow = 1, savedColumn = 1;
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '7') {
        savedRow = row, savedColumn = column, i += 2;
      } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '8') {
        row = savedRow, column = savedColumn, i += 2;
      } else if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        if (end < bytes.size() && bytes[end] == 'H') {
          int r = 1, col = 1;
          std::sscanf(parameters.c_str(), "%d;%d", &r, &col);
          row = r, column = col;
        }
        i = end + 1;
      } else {
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (row >= 1 && row <= 25 && column >= 1 && column <= 80) cells[row][column] = bytes.substr(i, length);
        ++column;
        i += length;
      }
    }
  }

  std::string Row(int r) const {
    std::string text;
    for (int c = 1; c <= 80; ++c) text += cells[r][c];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

// Environment variables a run on the terminal is given: a value, or nullptr to unset the variable.
using TerminalVariables = std::vector<std::pair<std::string, const char*>>;

// Runs the program on a pseudo-terminal of 80 x 25 and returns its exit code and what it wrote there.
// Once `pressCtrlCWhen` (asked between reads) holds, Ctrl-C is typed on the terminal, once: the
// terminal then interrupts every process of the program's group; `afterCtrlC` is called right after.
// `command` is the program and its first arguments. The program sees TERM=xterm and no NO_COLOR,
// whatever the test's own environment holds, unless `variables` says otherwise.
inline int RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args, std::string& output,
                         const std::function<bool()>& pressCtrlCWhen = {},
                         const std::function<void()>& afterCtrlC = {},
                         const std::vector<std::string>& command = {KLEINWEB_BINARY},
                         const TerminalVariables& variables = {}) {
  std::vector<std::string> argvText = command;
  argvText.insert(argvText.end(), args.begin(), args.end());
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    for (const auto& [name, value] : variables) {
      if (value != nullptr) setenv(name.c_str(), value, 1);
      else unsetenv(name.c_str());
    }
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  char buffer[4096];
  bool pressed = false;
  for (;;) {
    if (pressCtrlCWhen && !pressed && pressCtrlCWhen()) {
      pressed = write(master, "\x03", 1) == 1;
      if (pressed && afterCtrlC) afterCtrlC();
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, pressCtrlCWhen && !pressed ? 1 : -1) == 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    output.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kleinweb::conversion_testing

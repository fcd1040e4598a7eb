// The screen and standard error on a POSIX system: file descriptors 1 and 2, bytes as they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/terminal.h"

namespace kleinweb {

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // the screen reports no errors
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

class StandardOutput : public TerminalSink {
 public:
  StandardOutput()
      : isTerminal_(::isatty(1) == 1 && TerminalTakesSequences(std::getenv("NO_COLOR"), std::getenv("TERM"), true)) {}
  void Write(std::string_view bytes) override { WriteAll(1, bytes); }
  bool IsTerminal() const override { return isTerminal_; }
  int Columns() const override {
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
  }

 private:
  bool isTerminal_;
};

}  // namespace

TerminalSink& StandardOutputTerminal() {
  static StandardOutput instance;
  return instance;
}

void WriteStandardError(std::string_view text) { WriteAll(2, text); }

}  // namespace kleinweb

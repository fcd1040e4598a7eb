#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace kleinweb {

namespace {

class StandardOutput : public TerminalSink {
 public:
  StandardOutput() : isTerminal_(::isatty(1) == 1) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t put = ::write(1, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return;  // the screen reports no errors
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  bool IsTerminal() const override { return isTerminal_; }
  int Columns() const override {
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
  }

 private:
  bool isTerminal_;
};

TerminalSink* activeTerminal = nullptr;

}  // namespace

TerminalSink& StandardOutputTerminal() {
  static StandardOutput instance;
  return instance;
}

TerminalSink& ActiveTerminal() { return activeTerminal ? *activeTerminal : StandardOutputTerminal(); }

ScopedTerminal::ScopedTerminal(TerminalSink& sink) : previous_(activeTerminal) { activeTerminal = &sink; }
ScopedTerminal::~ScopedTerminal() { activeTerminal = previous_; }

}  // namespace kleinweb

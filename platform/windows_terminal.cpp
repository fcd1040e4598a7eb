// The screen and standard error on Windows.
//
// A console is written through WriteConsoleW, so that the UTF-8 text shows as what it is whatever the
// console's code page; standard output gets the console's virtual-terminal processing switched on, so
// that the screen's colour and cursor sequences work as on a POSIX terminal. Where the console cannot
// process them (before Windows 10), or its user asks for no colours (NO_COLOR), standard output counts
// as no terminal and gets plain lines. A file or
// a pipe gets the UTF-8 bytes as they are.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/terminal.h"
#include "platform/windows_wide.h"

namespace kleinweb {

namespace {

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// One output stream. A UTF-8 sequence cut between two writes is held until its end arrives.
class StandardStream {
 public:
  explicit StandardStream(DWORD which) : handle_(::GetStdHandle(which)), console_(IsConsoleHandle(handle_)) {}

  bool IsConsole() const { return console_; }
  HANDLE Handle() const { return handle_; }

  void Write(std::string_view bytes) {
    if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) return;
    if (!console_) {
      WriteBytes(bytes);
      return;
    }
    pending_.append(bytes);
    const std::size_t whole = WholeSequences(pending_);
    const std::wstring wide = WideFromUtf8(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
      if (!::WriteConsoleW(handle_, rest.data(), want, &put, nullptr) || put == 0) return;
      rest.remove_prefix(put);
    }
  }

 private:
  // The length of the longest start of `bytes` that ends with a whole UTF-8 sequence.
  static std::size_t WholeSequences(const std::string& bytes) {
    std::size_t end = bytes.size();
    std::size_t back = 0;
    while (back < 3 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back == end) return end;
    const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    return back + 1 < length ? end - 1 - back : end;
  }

  void WriteBytes(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!::WriteFile(handle_, bytes.data(), want, &put, nullptr) || put == 0) return;  // no errors shown
      bytes.remove_prefix(put);
    }
  }

  HANDLE handle_;
  bool console_;
  std::string pending_;
};

class StandardOutput : public TerminalSink {
 public:
  StandardOutput() : stream_(STD_OUTPUT_HANDLE) {
    DWORD mode = 0;
    if (stream_.IsConsole() && TerminalTakesSequences(std::getenv("NO_COLOR"), nullptr, false) &&
        ::GetConsoleMode(stream_.Handle(), &mode)) {
      const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
      isTerminal_ = ::SetConsoleMode(stream_.Handle(), wanted) != 0;
    }
  }
  void Write(std::string_view bytes) override { stream_.Write(bytes); }
  bool IsTerminal() const override { return isTerminal_; }
  int Columns() const override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!stream_.IsConsole() || !::GetConsoleScreenBufferInfo(stream_.Handle(), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
  }

 private:
  StandardStream stream_;
  bool isTerminal_ = false;
};

}  // namespace

TerminalSink& StandardOutputTerminal() {
  static StandardOutput instance;
  return instance;
}

void WriteStandardError(std::string_view text) {
  static StandardStream error(STD_ERROR_HANDLE);
  error.Write(text);
}

}  // namespace kleinweb

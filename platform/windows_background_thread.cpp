// Threads on Windows. There are no signals to hold back: Ctrl-C and the console's closing reach the
// program on a thread the system starts for them, whatever the program's own threads do.
#include <bit>
#include <exception>

#include "platform/background_thread.h"
#include "platform/windows_wide.h"

namespace kleinweb {

bool StartWithSignalsBlocked(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int ProcessorsAvailable() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<std::uint64_t>(process));
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? static_cast<int>(reported) : 1;
}

// Windows keeps no count of the threads ready to run that a program may read cheaply; the processors
// count as idle, and the reads ahead run as on a machine with room to spare.
bool ProcessorIdleNow() { return true; }

}  // namespace kleinweb

// Threads for file work behind the program's back (the walk's reads ahead).
#pragma once

#include <functional>
#include <thread>

namespace kleinweb {

// Starts `body` on `thread` with every signal blocked in it, so that signals reach the program's own
// thread, whose handlers expect to run there. (A write past a file size limit then fails with EFBIG in
// the thread instead of raising SIGXFSZ.) False when no thread could be made.
bool StartWithSignalsBlocked(std::thread& thread, std::function<void()> body);

// The processors this process may run on (its affinity mask, which taskset and container cpusets
// narrow); at least 1.
int ProcessorsAvailable();

// Whether a processor of the machine is idle now: fewer threads are ready to run than there are
// processors (the system's count, of this moment). True when the system does not tell.
bool ProcessorIdleNow();

}  // namespace kleinweb

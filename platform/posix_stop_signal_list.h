// The signals that stop the program on a POSIX system: interrupt, terminate, hang-up, quit, and a broken
// pipe (the reader of the screen output has gone away). Both the handler that ends a conversion
// (platform/posix_stop_signals.cpp) and the wait for child processes (platform/posix_child_processes.cpp)
// catch exactly these.
#pragma once

#include <signal.h>

namespace kleinweb {

inline constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace kleinweb

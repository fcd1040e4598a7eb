// The console events that stop the program on Windows, and the signal numbers of the C runtime they
// stand for: 2 (SIGINT) for Ctrl-C, 21 (SIGBREAK) for Ctrl-Break, and 1 for the closing of the console
// window, the hang-up of a terminal window. Both the handler that ends a conversion
// (platform/windows_stop_signals.cpp, exit code 128 + the number) and the wait for child processes
// (platform/windows_child_processes.cpp) stop on exactly these. Included by the Windows files of this
// folder only.
#pragma once

#include "platform/windows_wide.h"

namespace kleinweb {

// The signal number of a console control event; 0 for an event that stops nothing (log-off and
// shut-down go to services only).
inline int StopSignalNumber(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 2;
    case CTRL_BREAK_EVENT: return 21;
    case CTRL_CLOSE_EVENT: return 1;
    default: return 0;
  }
}

}  // namespace kleinweb

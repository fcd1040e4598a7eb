/*
 * Starts a thread with signals blocked by blocking them in the caller for the moment of the start.
 */
#include "platform/background_thread.h"

#include <pthread.h>
#include <signal.h>

#include <exception>

namespace kleinweb {

bool StartWithSignalsBlocked(std::thread& thread, std::function<void()> body) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);  // the new thread inherits the mask
  bool started = true;
  try {
    // The thread passed in must not be joinable: assigning over it would terminate the program.
    thread = std::thread(std::move(body));
  } catch (const std::exception&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace kleinweb

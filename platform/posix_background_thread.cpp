// Threads on a POSIX system: signals are blocked through the thread mask the new thread inherits.
#include "platform/background_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace kleinweb {

bool StartWithSignalsBlocked(std::thread& thread, std::function<void()> body) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);  // the new thread inherits the mask
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::exception&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? static_cast<int>(reported) : 1;
}

bool ProcessorIdleNow() {
  // The fourth field of /proc/loadavg is "ready/all": the threads ready to run at this moment, the
  // caller among them.
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return true;
  double averages[3];
  long ready = 0, all = 0;
  const int got = std::fscanf(file, "%lf %lf %lf %ld/%ld", &averages[0], &averages[1], &averages[2], &ready, &all);
  std::fclose(file);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (got != 5 || online < 1) return true;
  return ready < online;
}

}  // namespace kleinweb

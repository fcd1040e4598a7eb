// Runs one program and reports what it cost:
//
//   kleinweb_measure REPORT_FILE PROGRAM [ARGUMENTS...]
//
// The program runs in the current directory with this process's standard streams. When it has ended,
// REPORT_FILE receives one line of key=value pairs: wall (seconds, from the start to the end of the child),
// user and sys (CPU seconds of the child), maxrss_kb (the child's peak resident memory, from wait4), and
// exit (its exit code, or 128 + the signal that ended it). This process exits with the same code.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kleinweb_measure REPORT_FILE PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ);
  if (error != 0) {
    std::fprintf(stderr, "kleinweb_measure: cannot start %s: %s\n", argv[2], std::strerror(error));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kleinweb_measure: wait4");
      return 127;
    }
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::fprintf(stderr, "kleinweb_measure: cannot write %s\n", argv[1]);
    return 127;
  }
  // ru_maxrss is in kilobytes on Linux.
  std::fprintf(report, "wall=%.6f user=%.6f sys=%.6f maxrss_kb=%ld exit=%d\n", wall.count(),
               Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_maxrss, code);
  std::fclose(report);
  return code;
}

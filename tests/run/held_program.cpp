// The program with a hold, for tests of what a run does when it is stopped, killed or loses its reader
// in the middle: KLEINWEB_HOLD_AT=PATTERN kleinweb_held ARGUMENTS...
//
// It runs as the program runs with ARGUMENTS, through the host's files, but stops itself (SIGSTOP) just
// before it creates the first file whose path matches PATTERN (a glob of testing/faulty_files.h), or,
// with KLEINWEB_HOLD_ON=rename or =write, before the first such rename (either name) or write, so
// that a test finds the run at that point, however fast the machine is, and sends its signal, closes its
// output or kills it there before it lets it go on (SIGCONT). The runs of an archive run are started
// from the same program and find the pattern in their environment, so that the one whose file matches
// is held. The locks are the host's (the wrapper passes them on), so that other runs see them taken as
// they see a real run's. The files seen through the wrapper have no reads ahead (walk/ad_reads.h); the pages and
// messages are the program's. Without KLEINWEB_HOLD_AT nothing is held.
#include <signal.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_system.h"
#include "run/run_driver.h"
#include "testing/faulty_files.h"

namespace {

class HeldFileSystem : public kleinweb::FaultyFileSystem {
 public:
  // An empty pattern holds nowhere.
  // `holdOn`: the operation held, "create" (also when empty), "rename" or "write".
  HeldFileSystem(const std::string& holdAt, const std::string& holdOn)
      : FaultyFileSystem(kleinweb::HostFileSystem()) {
    if (holdAt.empty()) return;
    kleinweb::FaultRule hold;
    hold.op = holdOn == "rename" ? kleinweb::FaultOp::Rename
              : holdOn == "write" ? kleinweb::FaultOp::Write
                                  : kleinweb::FaultOp::Create;
    hold.pattern = holdAt;
    hold.error = 0;  // the create goes through once the run goes on
    hold.count = 1;
    hold.onFire = [] { raise(SIGSTOP); };
    AddRule(std::move(hold));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = kleinweb::ProgramArguments(argc, argv);
  const char* holdAt = std::getenv("KLEINWEB_HOLD_AT");
  const char* holdOn = std::getenv("KLEINWEB_HOLD_ON");
  HeldFileSystem files(holdAt != nullptr ? holdAt : "", holdOn != nullptr ? holdOn : "");
  std::vector<char*> parameters;
  for (std::string& argument : arguments) parameters.push_back(argument.data());
  parameters.push_back(nullptr);
  const kleinweb::Environment environment{files, kleinweb::StandardOutputTerminal(), kleinweb::HostFileSystem()};
  return kleinweb::RunConversion(static_cast<int>(arguments.size()), parameters.data(), environment);
}

// The program's entry: kleinweb MASTERDIR ISSUE [PAGE_KB]
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/host_system.h"
#include "run/run_driver.h"

// Prepares the host's memory handling, collects the arguments and returns the result of
// RunConversion as the exit code. `parameters` points into the strings of `arguments`, which must
// stay unchanged during the run; its closing null pointer is not counted.
int main(int argc, char** argv) {
  kleinweb::SetUpHostMemory();
  std::vector<std::string> arguments = kleinweb::ProgramArguments(argc, argv);
  std::vector<char*> parameters;
  for (std::string& argument : arguments) parameters.push_back(argument.data());
  parameters.push_back(nullptr);
  const kleinweb::Environment host{kleinweb::HostFileSystem(), kleinweb::StandardOutputTerminal(),
                                    kleinweb::HostFileSystem()};
  return kleinweb::RunConversion(static_cast<int>(arguments.size()), parameters.data(), host);
}

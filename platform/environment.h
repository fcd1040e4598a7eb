// What a conversion reaches the world through: its files and its screen. The program hands in the
// host's (run/main.cpp), a test or a fuzz target its own; everything below takes them from there.
#pragma once

#include "platform/files.h"
#include "platform/terminal.h"

namespace kleinweb {

struct Environment {
  FileSystem& files;
  TerminalSink& terminal;
};

}  // namespace kleinweb

// What a conversion reaches the world through: its files, its screen, and the files of the installed
// program (the images and the help page a classic site links to, read from where the program is
// installed). The program hands in the host's (run/main.cpp), a test or a fuzz target its own;
// everything below takes them from there.
#pragma once

#include "platform/files.h"
#include "platform/terminal.h"

namespace kleinweb {

struct Environment {
  FileSystem& files;
  TerminalSink& terminal;
  FileSystem& installation;
};

}  // namespace kleinweb

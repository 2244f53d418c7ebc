#pragma once

#include "command_line.h"

// The commands without a window. They make a core application object only
// (no display is asked for), print what they do on standard error and return
// the program's exit status.
namespace qorvalin::app {

// Runs a command other than Command::Windows.
int RunCommand(const CommandLine& line, int argc, char** argv);

}  // namespace qorvalin::app

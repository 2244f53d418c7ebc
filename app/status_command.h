#pragma once

#include "appfiles/startup.h"
#include "command_line.h"

// `qorvalin status [--store NAME]`: whether each store's session still logs
// it in, asked with the one light request `goods` asks first (the merchant
// account). One line per store on standard output; exit 0 when every store
// asked is logged in, 2 otherwise. A scheduler runs it before an upload.
namespace qorvalin::app {

int RunStatus(const CommandLine& line, const appfiles::Folders& folders);

}  // namespace qorvalin::app

#pragma once

#include <string_view>

namespace qorvalin::platform {

// The desktop's "open" on a program path or a web address, without arguments;
// the result is not reported. A file with the execute bit is started directly,
// detached, from an argument vector (never through a shell); any other existing
// file and any web address go to the desktop's opener. An empty target or a
// missing file does nothing.
void OpenWithShell(std::string_view target);

}  // namespace qorvalin::platform

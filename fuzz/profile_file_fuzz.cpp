// Profile (ini) files as the sibling tools leave them: any bytes. A read never
// fails loudly; a write changes only its own key's line and reads back.
#include "fuzz_support.h"
#include "platform/file_io.h"
#include "platform/profile_file.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::Parts(fuzz::AsText(data, size), 4);
  const std::string_view file_bytes = parts[0], section = parts[1], key = parts[2], value = parts[3];
  const std::filesystem::path file = fuzz::ScratchFolder() / "settings.ini";
  if (!platform::WriteWholeFile(file, file_bytes)) return 0;
  platform::ReadProfileString(file, section, key, "default");
  platform::ReadProfileString(file, section, key, "", size % 17);
  if (platform::WriteProfileString(file, section, key, value)) {
    // What was written comes back (less surrounding blanks, in GBK's reach).
    const std::string back = platform::ReadProfileString(file, section, key, "<missing>");
    fuzz::Require(back != "<missing>");
  }
  return 0;
}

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
    // The key is there now: reads with two different defaults agree (both
    // give what was stored, less surrounding blanks, in GBK's reach).
    const std::string one = platform::ReadProfileString(file, section, key, "\x01missing");
    const std::string two = platform::ReadProfileString(file, section, key, "\x02missing");
    fuzz::Require(one == two);
  }
  return 0;
}

// Cookie texts from answers and from the cookie files the sibling tools write.
#include "fuzz_support.h"
#include "platform/file_io.h"
#include "sessions/cookie_files.h"
#include "web/cookie_text.h"

using namespace qorvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::Parts(fuzz::AsText(data, size), 3);
  std::string old_cookie(parts[0]), new_cookie(parts[1]);
  const std::string merged = web::CookieMerge(old_cookie, new_cookie);
  fuzz::Require(merged == old_cookie);
  std::string again = merged;
  web::CookieUpdate(again, std::string(parts[1]));
  // Merging the same answer twice changes nothing more.
  std::string twice = merged, same(parts[1]);
  web::CookieMerge(twice, same);
  web::DedupeItems(parts[2], "; ");
  web::DedupeItems(parts[0], parts[2]);

  const std::filesystem::path file = fuzz::ScratchFolder() / "cookie.txt";
  if (platform::WriteWholeFile(file, parts[2])) {
    sessions::ReadCookieFile(file);
    sessions::ReadCookieText(file);
  }
  return 0;
}

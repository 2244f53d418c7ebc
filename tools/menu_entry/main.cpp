// qv_menu_entry FILE_VERSION APP_ID DESKTOP_OUT METAINFO_IN METAINFO_OUT
//
// Writes the applications menu's entry of an installed program and its
// AppStream metainfo, both named for the edition the build's file version
// chooses (the name the launcher shows), with the store actions of the
// program's own desktop entry. Run by the build; `cmake --install` installs
// what it wrote.

#include <cstdio>
#include <string>

#include "launcher/desktop_shortcut.h"
#include "launcher/edition.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  using namespace qorvalin;
  if (argc != 6) {
    std::fprintf(stderr, "usage: qv_menu_entry FILE_VERSION APP_ID DESKTOP_OUT METAINFO_IN METAINFO_OUT\n");
    return 2;
  }
  const std::string name = launcher::EditionFor(argv[1], {}).product_name;
  const std::string id = argv[2];
  // Started by name: the package puts the program on PATH.
  if (!platform::WriteWholeFile(argv[3], launcher::MenuEntryText(name, "qorvalin", id))) {
    std::fprintf(stderr, "qv_menu_entry: cannot write %s\n", argv[3]);
    return 1;
  }
  std::string metainfo = platform::ReadWholeFile(argv[4]).value_or("");
  if (metainfo.empty()) {
    std::fprintf(stderr, "qv_menu_entry: cannot read %s\n", argv[4]);
    return 1;
  }
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@PRODUCT_NAME@", name}, {"@APP_ID@", id}})
    for (std::size_t at = metainfo.find(from); at != std::string::npos; at = metainfo.find(from, at + to.size()))
      metainfo.replace(at, from.size(), to);
  if (!platform::WriteWholeFile(argv[5], metainfo)) {
    std::fprintf(stderr, "qv_menu_entry: cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}

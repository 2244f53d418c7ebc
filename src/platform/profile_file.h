#pragma once

#include "platform/file_io.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Profile (ini) files in the GBK form the sibling tools read and write:
//   [section]
//   key=value
// Sections and keys match ignoring ASCII letter case; the first section and the
// first key of a name count. Blanks and tabs around names and values are not
// part of them. Values are not unquoted: what was written comes back (minus
// surrounding blanks), so a text that starts and ends with a quote survives.
namespace qorvalin::platform {

inline constexpr std::size_t kNoReadLimit = static_cast<std::size_t>(-1);

// The value of key in section, without surrounding blanks and tabs, cut to at
// most `limit` GBK bytes (never inside a character); default_value (cut the
// same way) when the file, the section or the key is missing or the file is
// no regular file. An existing key with an empty value gives "".
std::string ReadProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                              std::string_view default_value = "", std::size_t limit = kNoReadLimit);

// Sets key in section to value and keeps every other line of the file byte for
// byte; creates the file, the section and the key when missing. The file is
// replaced atomically; an owner-only file stays owner-only. False when nothing was written: the file exists but
// cannot be read, the write failed, or the section/key/value could not stand
// in the file (an empty key, a line break anywhere, "=" in the key, "]" in
// the section, a key starting with "[") - written, those would corrupt the
// lines around them.
bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value, WriteOptions options = {});

// Every key of a section with its value, in file order (the first of a repeated
// key counts), each value cut to at most `limit` GBK bytes like
// ReadProfileString. Empty when the file or the section is missing, and when
// the file is no regular file (ReadWholeFile refuses it without waiting).
std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::filesystem::path& path,
                                                                    std::string_view section,
                                                                    std::size_t limit = kNoReadLimit);

struct ProfileEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Sets every entry in one atomic replace of the file, so a reader (or a crash)
// never sees some keys new and others old, and a window's hundred values cost
// one write, not a hundred. Entries that could not stand in the file are
// skipped (as WriteProfileString refuses them); false when nothing was written.
bool WriteProfileStrings(const std::filesystem::path& path, const std::vector<ProfileEntry>& entries,
                         WriteOptions options = {});

}  // namespace qorvalin::platform

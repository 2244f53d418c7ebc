#pragma once

// Helpers shared by the fuzz targets (one libFuzzer program per *_fuzz.cpp).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qorvalin::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every "\x00\x01" into at most `count` parts (the last part
// keeps the rest), padded with empty parts: several arguments from one input.
inline std::vector<std::string_view> Parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t cut = input.find(std::string_view("\x00\x01", 2));
    if (cut == std::string_view::npos) break;
    parts.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 2);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

// A private folder of this process for targets that read real files; removed
// at exit.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv_fuzz_XXXXXX").string();
    std::filesystem::path made = ::mkdtemp(pattern.data());
    static const std::filesystem::path removed_at_exit = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return made;
  }();
  return folder;
}

// A property of the code under test that must hold: a violation is a crash
// libFuzzer records like any other.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace qorvalin::fuzz

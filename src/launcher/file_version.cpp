#include "launcher/file_version.h"

#include <QFile>

#include <algorithm>
#include <functional>

namespace qorvalin::launcher {

namespace {

// Four decimal numbers separated by dots, nothing else.
bool IsFourNumberVersion(std::string_view text) {
  int numbers = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return false;
    } else if (c == '.') {
      if (digits == 0) return false;
      ++numbers;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && numbers == 3;
}

}  // namespace

std::string FindFileVersion(std::string_view bytes) {
  const std::string marker = std::string(kFileVersionMarkerHead) + std::string(kFileVersionMarkerTail);
  const std::boyer_moore_horspool_searcher searcher(marker.begin(), marker.end());
  const auto hit = std::search(bytes.begin(), bytes.end(), searcher);
  if (hit == bytes.end()) return {};
  std::size_t start = static_cast<std::size_t>(hit - bytes.begin()) + marker.size();
  std::string_view field = bytes.substr(start, kFileVersionFieldSize);
  field = field.substr(0, field.find('\0'));
  if (!IsFourNumberVersion(field)) return {};
  return std::string(field);
}

std::string ReadFileVersion(const std::filesystem::path& program_file) {
  // Mapped, not read: the field sits in the loaded part near the start, so the
  // search touches a few pages of a file that may carry many MB of debug data.
  QFile file(QString::fromStdString(program_file.string()));
  if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return {};
  const uchar* data = file.map(0, file.size());
  if (data == nullptr) return {};
  std::string version =
      FindFileVersion(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(file.size())));
  file.unmap(const_cast<uchar*>(data));
  return version;
}

}  // namespace qorvalin::launcher

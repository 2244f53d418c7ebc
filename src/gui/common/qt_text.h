#pragma once

#include <QString>

#include <string_view>

// The program keeps its texts as UTF-8; the windows show them as QString.
namespace qorvalin::gui {

inline QString Q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace qorvalin::gui

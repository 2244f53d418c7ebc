#pragma once

// Qt's own texts in the program's language.
namespace qorvalin::launcher {

// Installs Qt's Chinese translation (qtbase_zh_CN, from Qt's translations
// folder) so that the standard buttons of message boxes read "确定", "取消",
// ... False when it is not installed (the buttons then stay in English).
bool InstallQtChineseTranslation();

}  // namespace qorvalin::launcher

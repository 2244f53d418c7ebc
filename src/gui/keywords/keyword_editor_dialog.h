#pragma once

#include <QDialog>

#include <filesystem>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace qorvalin::keywords {

// The keyword list editor: shows one list file, searches it, pastes into it and
// saves it. Modal; the file is written only by "保存后关闭".
class KeywordEditorDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens the list named CurrentListName() from the configuration folder.
  KeywordEditorDialog(std::filesystem::path config_root, QWidget* parent = nullptr);

  // Marks every occurrence of the search box's text (the "查找" button).
  void MarkOccurrences();
  // Appends the clipboard's text to the list (the "粘贴" button).
  void PasteClipboard();
  // Writes the list; on success tells the user and closes, else stays open.
  void SaveAndClose();

 private:
  void UpdateCount();

  std::filesystem::path list_path_;
  QLineEdit* search_ = nullptr;
  QTextEdit* list_ = nullptr;
  QLabel* count_ = nullptr;
};

// Sets CurrentListName() to the list name and shows the editor modally; returns
// when it is closed.
void OpenKeywordEditor(const std::filesystem::path& config_root, std::string_view list_name,
                       QWidget* parent = nullptr);

// The family the editor writes in: "宋体" when installed, else the nearest
// installed family that holds Chinese characters.
QString EditorFontFamily();

}  // namespace qorvalin::keywords

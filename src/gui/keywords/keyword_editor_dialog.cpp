/*
 * A modal editor for one keyword list file. The constructor reads the file named by
 * CurrentListName() into a plain-text box, and the buttons search it, append the clipboard to it
 * and save it through the keyword-list functions. The count label follows every text change.
 * Search marks are character formats that the next search resets. The file is written only when
 * the user saves. OpenKeywordEditor sets the list name before it builds the dialog, and the dialog
 * depends on that order.
 */
#include "gui/keywords/keyword_editor_dialog.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "gui/common/qt_text.h"
#include "keywords/keyword_list.h"

namespace qorvalin::keywords {
namespace {

constexpr int kWidth = 616;
constexpr int kHeight = 471;

using gui::Q;

// Both states come from this one format, and the reset pass applies the plain one to the whole
// document. Every property a hit changes must therefore be set back here, or the previous search's
// red bold would survive.
QTextCharFormat MarkFormat(bool found) {
  QTextCharFormat format;
  format.setFontFamilies({EditorFontFamily()});
  format.setFontPointSize(9);
  format.setFontWeight(found ? QFont::Bold : QFont::Normal);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setFontStrikeOut(false);
  format.setForeground(found ? QColor(255, 0, 0) : QColor(0, 0, 0));
  return format;
}

QLabel* Label(QWidget* parent, const char* name, std::string_view text, QRect geometry) {
  auto* label = new QLabel(Q(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(geometry);
  return label;
}

QPushButton* Button(QWidget* parent, const char* name, std::string_view text, QRect geometry) {
  auto* button = new QPushButton(Q(text), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QString EditorFontFamily() {
  // Computed once per process, on the first call; the font database is scanned only then, so fonts
  // installed later are not seen.
  static const QString family = [] {
    const QString wanted = QStringLiteral("宋体");
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(wanted)) return wanted;
    for (const char* near : {"SimSun", "NSimSun", "Noto Serif CJK SC", "AR PL UMing CN", "Noto Sans CJK SC",
                             "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"}) {
      if (installed.contains(QString::fromLatin1(near))) return QString::fromLatin1(near);
    }
    // When none of the named families is installed, the first family the database lists for
    // Simplified Chinese is taken; when there is none at all, the wanted name is returned anyway.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? wanted : chinese.first();
  }();
  return family;
}

// Reads CurrentListName() for both the file path and the title, so the caller must set it before
// constructing the dialog, as OpenKeywordEditor does.
KeywordEditorDialog::KeywordEditorDialog(std::filesystem::path config_root, QWidget* parent)
    : QDialog(parent), list_path_(KeywordListPath(config_root, CurrentListName())) {
  setWindowTitle(Q(CurrentListName()));
  setFixedSize(kWidth, kHeight);
  setModal(true);

  QLabel* list_label = Label(this, "透明标签_", "关键词一行一个隔开", {12, 10, 200, 22});
  QLabel* search_label = Label(this, "透明标签_1", "请输入查找的关键字", {230, 10, 130, 22});
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("编辑框1"));
  search_->setGeometry(362, 10, 120, 22);
  // The label's text names the field for assistive tools, and setBuddy links the label to the
  // field.
  search_->setAccessibleName(search_label->text());
  search_label->setBuddy(search_);
  auto* find = Button(this, "按钮_查找", "查找", {488, 9, 56, 24});
  auto* paste = Button(this, "按钮_粘贴", "粘贴", {548, 9, 56, 24});

  list_ = new QTextEdit(this);
  list_->setObjectName(QStringLiteral("超级编辑框1"));
  list_->setGeometry(12, 40, 592, 360);
  list_->setAcceptRichText(false);
  list_->setLineWrapMode(QTextEdit::NoWrap);
  // One word a line: a tab is never part of a list, so Tab moves on.
  list_->setTabChangesFocus(true);
  list_->setAccessibleName(list_label->text());
  list_label->setBuddy(list_);
  QFont font(EditorFontFamily());
  font.setPointSize(9);
  list_->document()->setDefaultFont(font);

  count_ = Label(this, "透明标签_2", "关键词个数：0", {12, 410, 160, 22});
  Label(this, "透明标签_3", "如果对内容有改动,请一定要点击保存", {180, 410, 250, 22});
  auto* save = Button(this, "按钮_保存", "保存后关闭", {436, 436, 84, 26});
  auto* close = Button(this, "按钮_关闭", "关闭", {526, 436, 78, 26});

  connect(list_, &QTextEdit::textChanged, this, &KeywordEditorDialog::UpdateCount);
  connect(find, &QPushButton::clicked, this, &KeywordEditorDialog::MarkOccurrences);
  // Enter in the search box searches, as "查找" does.
  connect(search_, &QLineEdit::returnPressed, this, &KeywordEditorDialog::MarkOccurrences);
  connect(paste, &QPushButton::clicked, this, &KeywordEditorDialog::PasteClipboard);
  connect(save, &QPushButton::clicked, this, &KeywordEditorDialog::SaveAndClose);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);

  // Reading never writes: a list with bytes GBK lacks is only rewritten when the user saves.
  const KeywordListText file = ReadKeywordList(list_path_);
  // Only a change of the text updates the count, so an empty list keeps the
  // label's first text "关键词个数：0".
  if (!file.text.empty()) list_->setPlainText(Q(file.text));
}

void KeywordEditorDialog::UpdateCount() {
  // One block per line, counted as EditLineCount counts them, without copying
  // the whole text on every key press.
  count_->setText(QStringLiteral("关键词个数：") + QString::number(list_->document()->blockCount()));
}

void KeywordEditorDialog::MarkOccurrences() {
  QTextCursor cursor(list_->document());
  // The reset and all the marks form one edit block, so a single undo step removes a whole
  // search's formatting.
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.setCharFormat(MarkFormat(false));  // clears the marks of the previous search
  // Spans are positions in the plain text. They match document positions because each block break
  // counts as one character, just as the newline does in toPlainText.
  const auto spans = FindAllOccurrences(list_->toPlainText(), search_->text());
  const QTextCharFormat found = MarkFormat(true);
  for (const TextSpan& span : spans) {
    cursor.setPosition(span.start);
    cursor.setPosition(span.start + span.length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(found);
  }
  cursor.endEditBlock();
  if (!spans.empty()) list_->setTextCursor(cursor);  // the last hit stays selected
}

void KeywordEditorDialog::PasteClipboard() {
  QString clip = QGuiApplication::clipboard()->text();
  if (clip.isEmpty()) return;
  // The CR LF pairs are replaced first. Replacing lone CRs first would turn a CR LF pair into two
  // newlines, which adds an empty line that the count includes.
  clip.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  QTextCursor cursor(list_->document());
  // The text is inserted at the end whatever the user's cursor position, and through the document,
  // so textChanged fires and the count updates.
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(clip);
}

void KeywordEditorDialog::SaveAndClose() {
  // toStdString gives UTF-8, with the newline line ends the box holds.
  if (!WriteKeywordList(list_path_, list_->toPlainText().toStdString())) return;  // stays open, file untouched
  QMessageBox::information(this, windowTitle(), QStringLiteral("保存成功"));
  accept();
}

void OpenKeywordEditor(const std::filesystem::path& config_root, std::string_view list_name, QWidget* parent) {
  // The global name must be set before the dialog is built, since its constructor reads it. The
  // dialog lives on the stack, and exec blocks until it closes.
  CurrentListName() = std::string(list_name);
  KeywordEditorDialog editor(config_root, parent);
  editor.exec();
}

}  // namespace qorvalin::keywords

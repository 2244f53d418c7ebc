/*
 * These tests open a KeywordEditorDialog over a temporary folder, sometimes after writing the
 * keyword list file first. They reach its controls by object name. Open sets the current list name
 * to the title filter list before building the dialog, so the window title and ListFile refer to
 * the same list. The tests cover the layout, line counting, search marks (bold red text, checked
 * by Marked), keyboard focus, paste, saving as GBK with CRLF line ends, failed saves and closing
 * without saving. Message boxes are answered from zero-delay timers, which run inside the box's
 * modal loop.
 */
#include "gui/keywords/keyword_editor_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include "keywords/keyword_list.h"
#include "platform/file_io.h"

namespace qorvalin::keywords {
namespace {

class KeywordEditor : public ::testing::Test {
 protected:
  // Everything lives under the fixture's temporary folder, which is removed when the test ends.
  std::filesystem::path Root() const { return dir_.path().toStdString(); }
  std::filesystem::path ListFile() const { return KeywordListPath(Root(), kTitleFilterList); }

  std::unique_ptr<KeywordEditorDialog> Open() {
    // CurrentListName returns a reference, and this assignment selects the list the dialog opens.
    CurrentListName() = std::string(kTitleFilterList);
    auto editor = std::make_unique<KeywordEditorDialog>(Root());
    editor->show();
    return editor;
  }

  template <typename T>
  static T* Find(QWidget* editor, const char* name) {
    auto* widget = editor->findChild<T*>(QString::fromUtf8(name));
    // A missing control fails the test with its object name and returns null.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  static QTextCharFormat FormatAt(QTextEdit* edit, int position) {
    QTextCursor cursor(edit->document());
    // charFormat reports the character before the cursor, so position 0 reads from cursor 1.
    cursor.setPosition(position + 1);  // the format of the character before the cursor
    return cursor.charFormat();
  }

  static bool Marked(QTextEdit* edit, int position) {
    auto format = FormatAt(edit, position);
    // A hit is marked only when it is both bold and pure red.
    return format.fontWeight() == QFont::Bold && format.foreground().color() == QColor(255, 0, 0);
  }

  static void Screenshot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("QV_TEST_OUTPUT");
    // Screenshots are saved only when QV_TEST_OUTPUT names a folder.
    if (folder.isEmpty()) return;
    std::filesystem::create_directories(folder.toStdString());
    widget->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }

  QTemporaryDir dir_;
};

TEST_F(KeywordEditor, AbsentListOpensEmptyWithEveryControl) {
  auto editor = Open();
  EXPECT_EQ(editor->windowTitle(), QString::fromUtf8(kTitleFilterList.data()));
  EXPECT_EQ(editor->size(), QSize(616, 471));
  struct Control { const char* name; const char* text; };
  const Control labels[] = {{"透明标签_", "关键词一行一个隔开"},
                            {"透明标签_1", "请输入查找的关键字"},
                            {"透明标签_2", "关键词个数：0"},
                            {"透明标签_3", "如果对内容有改动,请一定要点击保存"}};
  for (const auto& c : labels) EXPECT_EQ(Find<QLabel>(editor.get(), c.name)->text(), QString::fromUtf8(c.text));
  const Control buttons[] = {
      {"按钮_查找", "查找"}, {"按钮_粘贴", "粘贴"}, {"按钮_保存", "保存后关闭"}, {"按钮_关闭", "关闭"}};
  for (const auto& c : buttons)
    EXPECT_EQ(Find<QPushButton>(editor.get(), c.name)->text(), QString::fromUtf8(c.text));
  EXPECT_NE(Find<QLineEdit>(editor.get(), "编辑框1"), nullptr);
  EXPECT_TRUE(Find<QTextEdit>(editor.get(), "超级编辑框1")->toPlainText().isEmpty());
  Screenshot(editor.get(), "keyword_editor_empty");
}

TEST_F(KeywordEditor, ShowsTheFileAndCountsLinesAsTheEdit) {
  // Mixed line ends and a GBK word; the trailing line break counts an empty line.
  ASSERT_TRUE(platform::WriteWholeFile(ListFile(), "\xC6\xB7\xC5\xC6\r\nabc\ndef\r\n"));
  auto editor = Open();
  auto* list = Find<QTextEdit>(editor.get(), "超级编辑框1");
  auto* count = Find<QLabel>(editor.get(), "透明标签_2");
  // CRLF and LF both become a single line break in the edit.
  EXPECT_EQ(list->toPlainText(), QString::fromUtf8("品牌\nabc\ndef\n"));
  // Three words plus the empty line after the trailing break make 4.
  EXPECT_EQ(count->text(), QString::fromUtf8("关键词个数：4"));
  list->setPlainText("");
  // Even an empty edit counts one line.
  EXPECT_EQ(count->text(), QString::fromUtf8("关键词个数：1"));
  for (const char* text : {"a\n\n", "x", "\n"}) {
    list->setPlainText(text);
    // The label's count must match EditLineCount for the same text.
    EXPECT_EQ(count->text(), QString::fromUtf8("关键词个数：") + QString::number(EditLineCount(text))) << text;
  }
}

TEST_F(KeywordEditor, SearchMarksOverlappingHitsAndClearsEarlierMarks) {
  ASSERT_TRUE(platform::WriteWholeFile(ListFile(), "aaa\r\n\xD6\xD0x"));  // "aaa\n中x"
  auto editor = Open();
  auto* list = Find<QTextEdit>(editor.get(), "超级编辑框1");
  auto* search = Find<QLineEdit>(editor.get(), "编辑框1");
  auto* find = Find<QPushButton>(editor.get(), "按钮_查找");

  search->setText("aa");
  find->click();
  // "aa" matches at 0 and at 1 inside "aaa", so the overlapping hits together mark positions 0 to
  // 2.
  for (int p : {0, 1, 2}) EXPECT_TRUE(Marked(list, p)) << p;
  for (int p : {4, 5}) EXPECT_FALSE(Marked(list, p)) << p;
  // The selection is left on the last hit, which spans positions 1 to 3.
  EXPECT_EQ(list->textCursor().selectionStart(), 1);  // the last hit stays selected
  EXPECT_EQ(list->textCursor().selectionEnd(), 3);
  Screenshot(editor.get(), "keyword_editor_marked");

  // A Chinese character and the line break count one character each.
  search->setText(QString::fromUtf8("中x"));
  find->click();
  for (int p : {0, 1, 2}) EXPECT_FALSE(Marked(list, p)) << p;
  // The positions are "aaa" at 0 to 2, the line break at 3, "中" at 4 and "x" at 5.
  EXPECT_TRUE(Marked(list, 4));
  EXPECT_TRUE(Marked(list, 5));
  // A new search resets the earlier marks to 9-point black text.
  EXPECT_EQ(FormatAt(list, 0).fontPointSize(), 9);
  EXPECT_EQ(FormatAt(list, 0).foreground().color(), QColor(0, 0, 0));

  search->clear();  // an empty search clears and marks nothing
  find->click();
  for (int p = 0; p < 6; ++p) EXPECT_FALSE(Marked(list, p)) << p;
}

TEST_F(KeywordEditor, TabMovesOnAndEnterInTheSearchBoxSearches) {
  ASSERT_TRUE(platform::WriteWholeFile(ListFile(), "abc\r\nxbx"));
  auto editor = Open();
  editor->activateWindow();
  // Key events are checked against the focus widget, so the test waits up to about 2 seconds (200
  // tries of 10 ms) for the editor to become active.
  for (int i = 0; i < 200 && QApplication::activeWindow() != editor.get(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_EQ(QApplication::activeWindow(), editor.get());
  auto* list = Find<QTextEdit>(editor.get(), "超级编辑框1");
  auto* search = Find<QLineEdit>(editor.get(), "编辑框1");
  auto key = [](QWidget* target, int k, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  };

  // Tab from the list goes to the next control and leaves the list as it was.
  list->setFocus();
  list->moveCursor(QTextCursor::End);
  // Tab is not typed into the list; focus moves to the next control, the save button.
  key(list, Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_EQ(list->toPlainText(), QStringLiteral("abc\nxbx"));
  EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>(editor.get(), "按钮_保存"));
  // Tab order: search box, its button, paste, the list, save, close.
  search->setFocus();
  QStringList order;
  // Five Tab presses starting from the search box walk the whole focus chain.
  for (int i = 0; i < 5; ++i) {
    key(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(order, (QStringList{"按钮_查找", "按钮_粘贴", "超级编辑框1", "按钮_保存", "按钮_关闭"}));

  // Enter in the search box marks the hits and keeps the editor open.
  search->setFocus();
  search->setText(QStringLiteral("b"));
  // Return in the search box runs the search instead of triggering a button that would close the
  // dialog.
  key(search, Qt::Key_Return, QStringLiteral("\r"));
  // In "abc\nxbx" the b's sit at 1 and 5 (a0 b1 c2 break3 x4 b5 x6).
  EXPECT_TRUE(Marked(list, 1));
  EXPECT_TRUE(Marked(list, 5));
  EXPECT_FALSE(Marked(list, 0));
  EXPECT_TRUE(editor->isVisible());
  // Edit and list are named after their labels for screen readers.
  EXPECT_EQ(search->accessibleName(), QStringLiteral("请输入查找的关键字"));
  EXPECT_EQ(list->accessibleName(), QStringLiteral("关键词一行一个隔开"));
}

TEST_F(KeywordEditor, PasteAppendsClipboardTextWithoutLineBreak) {
  ASSERT_TRUE(platform::WriteWholeFile(ListFile(), "w\r\nabc"));
  auto editor = Open();
  // The clipboard text carries a CRLF, which the paste is expected to turn into one line break.
  QGuiApplication::clipboard()->setText("x\r\ny");
  Find<QPushButton>(editor.get(), "按钮_粘贴")->click();
  // The clipboard text joins the end of the last line with no break in between, leaving 3 lines.
  EXPECT_EQ(Find<QTextEdit>(editor.get(), "超级编辑框1")->toPlainText(), "w\nabcx\ny");
  EXPECT_EQ(Find<QLabel>(editor.get(), "透明标签_2")->text(), QString::fromUtf8("关键词个数：3"));
}

TEST_F(KeywordEditor, SaveWritesGbkCrLfTellsTheUserAndCloses) {
  auto editor = Open();
  Find<QTextEdit>(editor.get(), "超级编辑框1")->setPlainText(QString::fromUtf8("耐克\nnike"));
  QString shown;
  // click() blocks in the message box's modal loop, and this zero-delay timer runs inside it to
  // read and accept the box.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), editor.get());
    shown = box->text();
    box->accept();
  });
  Find<QPushButton>(editor.get(), "按钮_保存")->click();
  EXPECT_EQ(shown, QString::fromUtf8("保存成功"));
  EXPECT_EQ(editor->result(), QDialog::Accepted);
  EXPECT_FALSE(editor->isVisible());
  // The two lines are written in GBK with CRLF between them and no trailing break.
  EXPECT_EQ(platform::ReadWholeFile(ListFile()).value(), "\xC4\xCD\xBF\xCB\r\nnike");
}

TEST_F(KeywordEditor, FailedSaveStaysOpenSilently) {
  // A folder where the list file should be: the write cannot replace it.
  std::filesystem::create_directory(ListFile());
  auto editor = Open();
  Find<QTextEdit>(editor.get(), "超级编辑框1")->setPlainText("x");
  bool box_seen = false;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box_seen = true;
      box->accept();
    }
  });
  Find<QPushButton>(editor.get(), "按钮_保存")->click();
  // Events are processed so that any box queued by the save would have appeared by now.
  QApplication::processEvents();
  EXPECT_FALSE(box_seen);
  EXPECT_TRUE(editor->isVisible());
  // The directory is still in place, so the failed save left the file path as it was.
  EXPECT_TRUE(std::filesystem::is_directory(ListFile()));
}

TEST_F(KeywordEditor, CloseDiscardsChanges) {
  ASSERT_TRUE(platform::WriteWholeFile(ListFile(), "keep\xFF"));  // not even valid GBK: still untouched
  auto editor = Open();
  Find<QTextEdit>(editor.get(), "超级编辑框1")->setPlainText("changed");
  Find<QPushButton>(editor.get(), "按钮_关闭")->click();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(editor->result(), QDialog::Rejected);
  // Closing leaves the file's bytes untouched.
  EXPECT_EQ(platform::ReadWholeFile(ListFile()).value(), "keep\xFF");
}

TEST_F(KeywordEditor, OpenKeywordEditorSetsTheListNameAndIsModal) {
  QString title;
  bool modal = false;
  QTimer::singleShot(0, [&] {
    auto* editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr);
    title = editor->windowTitle();
    modal = editor->isModal();
    // OpenKeywordEditor blocks until the dialog closes, so it is closed from inside the timer.
    editor->findChild<QPushButton*>(QStringLiteral("按钮_关闭"))->click();
  });
  OpenKeywordEditor(Root(), kSellerNameList);
  // OpenKeywordEditor leaves the current list name set to the list it opened.
  EXPECT_EQ(CurrentListName(), kSellerNameList);
  EXPECT_EQ(title, QString::fromUtf8(kSellerNameList.data()));
  EXPECT_TRUE(modal);
}

}  // namespace
}  // namespace qorvalin::keywords

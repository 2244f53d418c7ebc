/*
 * Edits single lines of a plain-text pending list through QTextCursor on the editor's own
 * document. Each function finds its line by exact text with FindLine, taking the first block that
 * matches. It then changes only that block and the line break next to it, leaving the rest of the
 * text untouched.
 */
#include "gui/pinduoduo/pending_lines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace qorvalin::pinduoduo {
namespace {

QTextBlock FindLine(QPlainTextEdit* list, QString wanted) {
  // Only the wanted text loses a trailing CR; block texts are compared as they stand, and the
  // first equal block wins.
  if (wanted.endsWith(QLatin1Char('\r'))) wanted.chop(1);
  for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next())
    if (block.text() == wanted) return block;
  return {};
}

}  // namespace

bool RemovePendingLine(QPlainTextEdit* list, const QString& line) {
  const QTextBlock block = FindLine(list, line);
  if (!block.isValid()) return false;
  // The line goes with one of its line breaks: the one after it, or for the
  // last line the one before it.
  QTextCursor cursor(list->document());
  // length() counts the block's line break, so end is where the line's text ends; for "a\nb", line
  // b has position 2 and length 2, so end is 3.
  const int end = block.position() + block.length() - 1;
  if (block.next().isValid()) {
    cursor.setPosition(block.position());
    cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  } else if (block.previous().isValid()) {
    // From the break before it to its end: removing b from "a\nb" deletes "\nb" and leaves "a".
    cursor.setPosition(block.position() - 1);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
  } else {
    // The only line: its text goes and an empty document remains.
    cursor.setPosition(block.position());
    cursor.setPosition(end, QTextCursor::KeepAnchor);
  }
  cursor.removeSelectedText();
  return true;
}

bool ReplacePendingLine(QPlainTextEdit* list, const QString& old_line, const QString& line) {
  const QTextBlock block = FindLine(list, old_line);
  if (!block.isValid()) return false;
  QTextCursor cursor(block);
  // Selects the whole line without its break, so the insert replaces just the text.
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(line);
  return true;
}

void InsertPendingLine(QPlainTextEdit* list, const QString& line, const QString& after) {
  const QTextBlock block = after.isEmpty() ? QTextBlock() : FindLine(list, after);
  QTextCursor cursor(list->document());
  if (block.isValid()) {
    // The end of that line's text; the new line goes after it with a break of its own.
    cursor.setPosition(block.position() + block.length() - 1);
    cursor.insertText(QStringLiteral("\n") + line);
    return;
  }
  // First in the list; an empty list gets the line alone.
  cursor.setPosition(0);
  // With other lines present the new line needs a break after it, so "b" into "a" gives "b\na".
  cursor.insertText(list->document()->isEmpty() ? line : line + QStringLiteral("\n"));
}

}  // namespace qorvalin::pinduoduo

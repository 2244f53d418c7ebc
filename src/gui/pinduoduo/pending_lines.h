#pragma once

#include <QString>

class QPlainTextEdit;

// Changes of single lines of the pending list, made in place so that the
// seller's own edits around them stay and the editor's undo takes them back.
namespace qorvalin::pinduoduo {

// Takes out the first line that reads `line` (a CR at its end ignored) with
// one of its line breaks; false when no line reads so.
bool RemovePendingLine(QPlainTextEdit* list, const QString& line);

// Puts `line` in place of the first line that reads `old_line`; false when none does.
bool ReplacePendingLine(QPlainTextEdit* list, const QString& old_line, const QString& line);

// Puts `line` back after the first line that reads `after`, or first in the
// list when `after` is empty or no longer there.
void InsertPendingLine(QPlainTextEdit* list, const QString& line, const QString& after);

}  // namespace qorvalin::pinduoduo

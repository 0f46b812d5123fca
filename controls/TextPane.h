#pragma once

#include <string>

class QPlainTextEdit;

// Appends text (lines ending in "\r\n") at the end of a read-only text pane that keeps a bounded
// history: when the pane already holds more than maxLines lines its first line goes first. The text
// is shown as it is, never as markup.
void AppendToTextPane(QPlainTextEdit* pane, const std::string& text, int maxLines = 100);

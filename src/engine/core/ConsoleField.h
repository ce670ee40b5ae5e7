// The line-edit field of every console: a UTF-32 text with a cursor, a horizontally scrolled
// window onto it, tab completion, submission as a command and browsing of the shared history.
//
// A field belongs to one console and is used on the main thread only; the history it browses is
// shared and locked (ConsoleHistory.h). Counts and indices are in UTF-32 characters.
#pragma once

#include <string>
#include <string_view>

namespace Console {

class Field {
 public:
  static constexpr int kDefaultWidth = 2147483647;
  static constexpr int kDefaultScrollBorder = 16;

  const std::u32string& GetText() const { return text_; }
  int GetCursor() const { return cursor_; }
  int GetScroll() const { return scroll_; }
  int GetWidth() const { return width_; }
  // The text from the first shown character on, in UTF-8.
  std::string VisibleText() const;
  // The text in UTF-8 as it may be echoed to the log: a password it sets is masked.
  std::string EchoText(std::string_view defaultCommand) const;

  // Brings a cursor that moved one character out of the window back into it.
  void UpdateScroll();
  void SetWidth(int width);
  void AddChar(char32_t c);
  // Backspace over up to count characters.
  void DeletePrev(int count);
  // Delete up to count characters at the cursor.
  void DeleteNext(int count);
  void CursorLeft();
  void CursorRight();
  void CursorHome();
  void CursorEnd();
  void Clear();
  // Replaces the text and puts the cursor at its end.
  void SetText(std::u32string text);
  // Swaps the character before the cursor with the one under it and moves the cursor right; at the
  // end of the line the last two characters are swapped. Needs two characters and a cursor past 0.
  void TransposeChars();

  // Queues the line as commands (a leading '/' or '\\' marks a command, any other line goes behind
  // defaultCommand when one is given), adds it to the history and clears the field.
  void RunCommand(std::string_view defaultCommand);
  // Completes the argument before the cursor, printing the candidates when there are several.
  void AutoComplete();
  void HistoryPrev();
  void HistoryNext();

 private:
  void AddToHistory(const std::string& line);

  std::u32string text_;
  int scrollBorder_ = kDefaultScrollBorder;
  int width_ = kDefaultWidth;
  int scroll_ = 0;
  int cursor_ = 0;
  int historyIndex_ = -1;  // at or past the end (or -1): past the newest line
  std::string savedLine_;  // the unfinished line kept while browsing the history
};

}  // namespace Console

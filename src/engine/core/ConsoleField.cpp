/*
 * Edits one line of UTF-32 text and keeps a scrolled window of it around the cursor. Edits change
 * the text and cursor first and then correct the scroll position, which the console subtracts from
 * the cursor to find the column. Submission turns the line into command text, queues it, records
 * it in the shared history unless it holds a secret, and clears the field. Completion types its
 * result through the same edit methods as the keyboard. Browsing copies a line out under the
 * history lock and replaces the text only after the lock is released.
 */
#include "engine/core/ConsoleField.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/ConsoleHistory.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Console {
namespace {

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsCommandMark(char32_t c) { return c == '/' || c == '\\'; }

// The text after the last command end, as the line's last command.
std::string_view LastCommand(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* next = Cmd::FindCommandEnd(begin, end); next != end;
       next = Cmd::FindCommandEnd(begin, end)) {
    begin = next;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

// Length of the prefix that every candidate shares with the first, ignoring ASCII case, kept on a
// UTF-8 character boundary.
std::size_t CommonPrefixLength(const Cmd::CompletionResult& candidates) {
  // Needs at least one candidate; AutoComplete returns earlier when there is none.
  const std::string& first = candidates.front().first;
  std::size_t common = first.size();
  for (const auto& candidate : candidates) {
    std::size_t n = 0;
    while (n < common && n < candidate.first.size() &&
           Str::IEqualChar(first[n], candidate.first[n]))
      ++n;
    // The length can only shrink from one candidate to the next: "map" and "maxfps" leave 2.
    common = n;
  }
  while (common > 0 && common < first.size() && (first[common] & 0xC0) == 0x80) --common;
  return common;
}

}  // namespace

// The text is cut on the left only, so the caller's window has to clip the right side. The min
// keeps substr from throwing if the scroll position lies past the end.
std::string Field::VisibleText() const {
  return Str::UTF32To8(
      std::u32string_view(text_).substr(std::min<std::size_t>(scroll_, text_.size())));
}

std::string Field::EchoText(std::string_view defaultCommand) const {
  std::string line = Str::UTF32To8(text_);
  if (!text_.empty() && IsCommandMark(text_.front())) {
    // The mark is one byte in UTF-8, so it can be split off and put back around the masked
    // command.
    return line.substr(0, 1) + Cvar::MaskSecrets(std::string_view(line).substr(1));
  }
  return defaultCommand.empty() ? Cvar::MaskSecrets(line) : line;
}

// The sum with width_ is taken in 64 bits, because the default width is the largest int and any
// scroll would overflow it.
void Field::UpdateScroll() {
  if (cursor_ < scroll_) {
    // Going left reveals up to scrollBorder_ more characters: with border 16, scroll 17 becomes 1,
    // and scroll 10 becomes 0.
    scroll_ = scroll_ <= scrollBorder_ ? 0 : scroll_ - scrollBorder_;
  } else if (std::int64_t(cursor_) > std::int64_t(scroll_) + width_) {
    // With width 80 and border 16, cursor 81 gives scroll 17 and column 64. In a window of 17
    // columns or fewer that formula would put the scroll at or past the cursor, so the character
    // before the cursor comes first instead.
    scroll_ = width_ - 1 <= scrollBorder_ ? cursor_ - 1 : cursor_ - width_ + scrollBorder_;
  }
}

void Field::SetWidth(int width) {
  width_ = std::max(1, width);
  UpdateScroll();
}

void Field::AddChar(char32_t c) {
  text_.insert(text_.begin() + cursor_, c);
  ++cursor_;
  UpdateScroll();
}

void Field::DeletePrev(int count) {
  // The clamp stops at the start of the line: count 5 at cursor 3 removes three characters.
  int removed = std::clamp(count, 0, cursor_);
  cursor_ -= removed;
  UpdateScroll();
  text_.erase(cursor_, removed);
}

// The cursor stays where it is, so the scroll position needs no correction. A huge count such as
// INT_MAX deletes to the end of the line.
void Field::DeleteNext(int count) {
  int available = static_cast<int>(text_.size()) - cursor_;
  text_.erase(cursor_, std::clamp(count, 0, available));
}

void Field::CursorLeft() {
  cursor_ = std::max(0, cursor_ - 1);
  UpdateScroll();
}

void Field::CursorRight() {
  cursor_ = std::min(cursor_ + 1, static_cast<int>(text_.size()));
  UpdateScroll();
}

void Field::CursorHome() {
  cursor_ = 0;
  scroll_ = 0;
}

void Field::CursorEnd() {
  cursor_ = static_cast<int>(text_.size());
  UpdateScroll();
}

void Field::Clear() {
  text_.clear();
  cursor_ = 0;
  scroll_ = 0;
}

void Field::SetText(std::u32string text) {
  text_ = std::move(text);
  int length = static_cast<int>(text_.size());
  cursor_ = length;
  // The scroll is computed afresh, since the old one belongs to another text: length 200 at width
  // 80 gives 136, which shows the cursor in column 64.
  if (length <= width_) {
    scroll_ = 0;
  } else {
    scroll_ = width_ - 1 <= scrollBorder_ ? length - 1 : length - width_ + scrollBorder_;
  }
}

void Field::TransposeChars() {
  int length = static_cast<int>(text_.size());
  if (length < 2 || cursor_ == 0) return;
  // For "abc" with the cursor at 3, it steps back to 2, the swap gives "acb" and the cursor
  // returns to 3.
  if (cursor_ == length) --cursor_;
  std::swap(text_[cursor_ - 1], text_[cursor_]);
  ++cursor_;
  UpdateScroll();
}

void Field::RunCommand(std::string_view defaultCommand) {
  if (text_.empty()) return;
  // The history gets this line with its mark, while the queue gets the command without it.
  std::string line = Str::UTF32To8(text_);
  std::string command;
  if (IsCommandMark(text_.front())) {
    command = line.substr(1);
  } else if (!defaultCommand.empty()) {
    command = Str::Format("%s %s", defaultCommand, Cmd::Escape(line));
  } else {
    command = line;
  }
  Cmd::QueueCommandText(command, true);
  // A line that sets a password stays out of the history and its file.
  if (Cvar::MaskSecrets(command) == command) AddToHistory(line);
  Clear();
}

void Field::AddToHistory(const std::string& line) {
  // Add returns the list length, an index just past the newest line, so the next HistoryPrev
  // starts at the newest.
  historyIndex_ = History::Add(line);
  savedLine_.clear();
}

void Field::AutoComplete() {
  if (text_.empty() || !IsCommandMark(text_.front())) {
    // CursorRight keeps the cursor on the same character after the mark is inserted before it.
    text_.insert(text_.begin(), U'/');
    CursorRight();
  }
  std::string before = Str::UTF32To8(std::u32string_view(text_).substr(1, cursor_ - 1));
  Cmd::Args args = Cmd::SplitArgs(LastCommand(before));

  std::string prefix;
  int argNum = args.Argc();
  // A word touching the cursor is the prefix to complete, so its own index is used. After a space
  // the prefix stays empty and the index is that of the next argument.
  if (argNum > 0 && !IsSpace(text_[cursor_ - 1])) {
    prefix = args.Argv(argNum - 1);
    --argNum;
  }

  Cmd::CompletionResult candidates = Cmd::CompleteArgument(args, argNum);
  // unique removes only neighbouring duplicates, so the list must be sorted first.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.empty()) return;

  std::size_t maxLength = 0;
  for (const auto& candidate : candidates) maxLength = std::max(maxLength, candidate.first.size());
  std::string completion = candidates.front().first.substr(0, CommonPrefixLength(candidates));
  bool atWordEnd = cursor_ == static_cast<int>(text_.size()) || !IsSpace(text_[cursor_]);
  // A finished word gets a space unless one already follows; a completion ending in "/" gets none,
  // so a path can be continued.
  if (candidates.size() == 1 && atWordEnd && !Str::IsSuffix("/", completion)) completion += ' ';

  // DeletePrev counts characters, not bytes, hence the conversion of the prefix.
  DeletePrev(static_cast<int>(Str::UTF8To32(prefix).size()));
  for (char32_t c : Str::UTF8To32(completion)) AddChar(c);

  if (candidates.size() >= 2) {
    Log::Print(Str::Format("^3-> ^*%s", EchoText("")));
    for (const auto& [candidate, description] : candidates) {
      Log::Print(Str::Format("   %s%s %s", candidate,
                             std::string(maxLength - candidate.size(), ' '), description));
    }
  }
}

void Field::HistoryPrev() {
  std::string current = Str::UTF32To8(text_);
  {
    // The lock is held until the line is copied, so the index stays valid for the size that was
    // read.
    History::Locked history;
    const int size = history.Size();
    if (size != 0) {
      const bool pastEnd = historyIndex_ < 0 || historyIndex_ >= size;
      auto stepBack = [&] {
        if (historyIndex_ < 0 || historyIndex_ >= size)
          historyIndex_ = size - 1;
        else if (historyIndex_ > 0)
          --historyIndex_;
      };
      if (current.empty()) {
        stepBack();
      } else if (pastEnd || current != history.Lines()[historyIndex_]) {
        // An unfinished or edited line is kept for HistoryNext. With three lines and index 3,
        // typed text is saved here and the index becomes 2.
        savedLine_ = current;
        stepBack();
      } else if (historyIndex_ > 0) {
        --historyIndex_;
      }
      current = history.Lines()[historyIndex_];
    }
  }
  SetText(Str::UTF8To32(current));
}

void Field::HistoryNext() {
  std::string next;
  {
    History::Locked history;
    const int size = history.Size();
    if (size == 0 || historyIndex_ < 0 || historyIndex_ >= size - 1) {
      // Going on from the newest line, index 2 of 3, brings back the saved line and sets the index
      // to 3.
      next = std::move(savedLine_);
      savedLine_.clear();
      historyIndex_ = size;
    } else {
      ++historyIndex_;
      next = history.Lines()[historyIndex_];
    }
  }
  SetText(Str::UTF8To32(next));
}

}  // namespace Console

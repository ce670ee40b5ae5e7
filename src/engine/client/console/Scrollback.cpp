/*
 * Walks log text token by token and stores it as display lines, keeping the shown place in step as
 * lines come and go. AddText wraps new text and opens lines through NewLine, which moves
 * displayLine by the scroll lock and then trims the oldest lines; Resize cuts the stored lines
 * again with CutLine. displayLine, position and lastSeen are indices into lines_, so code that
 * removes lines must adjust them too.
 */
#include "engine/client/console/Scrollback.h"

#include <algorithm>

#include "engine/core/Color.h"

namespace {

bool IsSeparator(const Color::Token& token) {
  if (token.type != Color::TokenType::CHARACTER) return false;
  const char c = *token.begin;
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsPrintable(const Color::Token& token) {
  return token.type == Color::TokenType::CHARACTER || token.type == Color::TokenType::ESCAPE;
}

// Printable tokens from position up to the next separator.
int WordLength(const Color::ParserState& state, const char* position) {
  int count = 0;
  for (Color::Token token = Color::NextToken(state, position);
       token.type != Color::TokenType::END && !IsSeparator(token);
       token = Color::NextToken(state, token.end)) {
    if (IsPrintable(token)) ++count;
  }
  return count;
}

// Appends the pieces of one line cut after every width printable characters to out; each
// continuation starts with the colour code last set before its cut.
void CutLine(const std::string& line, int width, std::deque<std::string>& out) {
  const Color::ParserState state;
  std::string piece;
  std::string colour;
  int printable = 0;
  for (Color::Token token = Color::NextToken(state, line.c_str());
       token.type != Color::TokenType::END; token = Color::NextToken(state, token.end)) {
    if (token.type == Color::TokenType::COLOR) colour.assign(token.begin, token.end);
    // The check comes before the append, so a line of exactly width characters leaves no empty
    // piece. Width 3 cuts "^1abcde" into "^1abc" and "^1de".
    if (IsPrintable(token) && printable == width) {
      out.push_back(std::move(piece));
      piece = colour;
      printable = 0;
    }
    piece.append(token.begin, token.end);
    if (IsPrintable(token)) ++printable;
  }
  // An empty line still yields one piece; Resize relies on this when it uses the piece count less
  // one as an index.
  out.push_back(std::move(piece));
}

}  // namespace

void Scrollback::NewLine(ScrollLock lock, const std::string& colour) {
  switch (lock) {
    case ScrollLock::ALWAYS_FOLLOW:
      // The new line is not pushed yet, so the count is the index it will get.
      displayLine = LineCount();
      break;
    case ScrollLock::FOLLOW_AT_BOTTOM_JUMP_ON_ENTER:
    case ScrollLock::FOLLOW_AT_BOTTOM:
      // After Clear both sides are -1, so the first new line is followed.
      if (displayLine == LastIndex()) ++displayLine;
      break;
    case ScrollLock::NEVER_MOVE:
      break;
  }
  lines_.push_back(colour);
  printableInLine_ = 0;
  DropOldest();
}

void Scrollback::Linefeed(ScrollLock lock) { NewLine(lock, {}); }

void Scrollback::DropOldest() {
  const int excess = LineCount() - kMaxScrollbackLines;
  if (excess <= 0) return;
  lines_.erase(lines_.begin(), lines_.begin() + excess);
  // The indices shift by the number of erased lines and stop at 0: with 16385 lines, place 16384
  // becomes 16383.
  displayLine = std::max(displayLine - excess, 0);
  lastSeen = std::max(lastSeen - excess, 0);
  position = std::max(position - static_cast<float>(excess), 0.0f);
}

void Scrollback::AddText(const std::string& text, ScrollLock lock) {
  Linefeed(lock);
  const Color::ParserState state;
  std::string colour;  // the last colour code since the last newline
  bool inWord = false;
  for (Color::Token token = Color::NextToken(state, text.c_str());
       token.type != Color::TokenType::END; token = Color::NextToken(state, token.end)) {
    if (token.type == Color::TokenType::COLOR) {
      colour.assign(token.begin, token.end);
      lines_.back().append(token.begin, token.end);
      continue;
    }
    if (IsSeparator(token)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      // Measured once per word, at its first character. With width 10 and 5 bytes in the line, a
      // word of 5 characters starts a new line and one of 4 stays.
      const int length = WordLength(state, token.begin);
      // A word that is longer than a whole line is cut where the width ends it instead.
      if (printableInLine_ > 0 && length + static_cast<int>(lines_.back().size()) >= lineWidth_) {
        NewLine(lock, colour);
      }
    }
    if (token.type == Color::TokenType::CHARACTER && *token.begin == '\n') {
      Linefeed(lock);
      // Linefeed opens the line without a colour, so the remembered code must go too, or a later
      // wrap would bring it back.
      colour.clear();
      continue;
    }
    // A full line is cut when more text comes, so that text ending at the width leaves no
    // empty line behind it.
    if (static_cast<int>(lines_.back().size()) >= lineWidth_) NewLine(lock, colour);
    lines_.back().append(token.begin, token.end);
    ++printableInLine_;
  }
}

void Scrollback::Resize(int width) {
  const int oldWidth = lineWidth_;
  lineWidth_ = width;
  if (oldWidth < 1) {
    lines_.clear();
  } else {
    std::deque<std::string> wrapped;
    int newLastSeen = 0;
    // Stored lines are cut but never joined, so widening keeps the earlier breaks.
    for (int i = 0; i < LineCount(); ++i) {
      CutLine(lines_[i], width, wrapped);
      if (i == lastSeen) newLastSeen = static_cast<int>(wrapped.size()) - 1;
    }
    lines_ = std::move(wrapped);
    lastSeen = newLastSeen;
    DropOldest();
  }
  printableInLine_ = lines_.empty() ? 0 : Color::StrlenNoColor(lines_.back().c_str());
  displayLine = LastIndex();
  position = static_cast<float>(displayLine);
}

void Scrollback::Reset(int width) {
  lines_.clear();
  lineWidth_ = width;
  printableInLine_ = 0;
  displayLine = 0;
  position = 0;
  lastSeen = 0;
}

void Scrollback::Clear() {
  lines_.clear();
  printableInLine_ = 0;
  displayLine = -1;
  position = -1;
  lastSeen = 0;
}

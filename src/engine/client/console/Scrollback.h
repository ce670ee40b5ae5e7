// The console's scrollback: the log text word-wrapped into display lines of at most the line
// width, with colour codes carried over the cuts, and the place the console shows. Main thread.
#pragma once

#include <deque>
#include <string>

// Display lines kept; older ones go, so that a server flooding "print" commands costs a bounded
// amount of memory and a resize re-wraps a bounded amount of text.
constexpr int kMaxScrollbackLines = 16384;

// "con_scrollLock": how the shown place follows new lines.
enum class ScrollLock : int {
  ALWAYS_FOLLOW = 0,
  FOLLOW_AT_BOTTOM_JUMP_ON_ENTER = 1,
  FOLLOW_AT_BOTTOM = 2,
  NEVER_MOVE = 3,
};

class Scrollback {
 public:
  const std::deque<std::string>& Lines() const { return lines_; }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  int LastIndex() const { return LineCount() - 1; }
  int LineWidth() const { return lineWidth_; }

  // The line shown at the bottom, the line drawn there (following it smoothly), and the last line
  // the player saw when the console last finished closing.
  int displayLine = 0;
  float position = 0;
  int lastSeen = 0;

  // Starts a new line and moves the shown place as the lock says.
  void Linefeed(ScrollLock lock);
  // Adds one log text on a new line, wrapped at word starts and at the line width.
  void AddText(const std::string& text, ScrollLock lock);
  // Re-wraps every line for a new width (from a width below 1 the lines are dropped instead) and
  // shows the last line.
  void Resize(int width);
  // Forgets every line and sets the width without re-wrapping (no screen: 78, or -1 to force the
  // next resize).
  void Reset(int width);
  // "clear": no lines; the shown place is before the first.
  void Clear();

 private:
  void NewLine(ScrollLock lock, const std::string& colour);
  void DropOldest();

  std::deque<std::string> lines_;
  int lineWidth_ = 0;
  int printableInLine_ = 0;
};

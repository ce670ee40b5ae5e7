/*
 * Runs the line-based terminal console: a prompt that stays below the log, raw key input, and
 * colour codes turned into ANSI sequences. Init saves the terminal settings and switches to raw
 * mode, and Shutdown puts the saved ones back. PollInput takes one byte per call and wraps most
 * edits in Hide and Show, which erase and rewrite the prompt. Print does the same around a log
 * text, unless the curses console is active and takes the text instead. The prompt's copy of the
 * line is shared under a mutex; the field itself stays with the main thread, which refreshes that
 * copy in Show.
 */
#include "engine/core/ConsoleTTY.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/core/ConsoleCurses.h"
#include "engine/core/ConsoleField.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/TerminalInput.h"

namespace Console {
namespace {

// A copy of the cvar's value that Print can read from any thread without touching the cvar.
std::atomic<bool> ansiColor{true};

Cvar::Callback<Cvar::Cvar<bool>> ansiColorCvar("com_ansiColor", "", Cvar::NONE, true,
                                               [](bool on) { ansiColor.store(on); });

constexpr char kPrompt[] = "]";
// Steps back, overwrites with a space and steps back again, which clears one column.
constexpr char kEraseOne[] = "\b \b";
constexpr unsigned char kCtrlU = 21;

// Atomic because log threads and the SIGCONT handler read it as well as the main thread.
std::atomic<bool> ttyActive{false};
termios savedTermios{};
int eraseChar = 0;

// What the prompt shows, kept apart from the field so that other threads' log lines can hide and
// redraw it while the main thread edits the field.
struct Prompt {
  std::mutex mutex;
  // Hides nest: the first one erases the prompt and only the matching last show draws it again.
  int hideCount = 0;
  std::string shownText;  // UTF-8
  int shownLength = 0;    // characters
};

// The object is never destroyed, so a log line printed during static destruction still finds a
// valid mutex.
Prompt& GetPrompt() {
  static auto* prompt = new Prompt();
  return *prompt;
}

Field& TTYField() {
  static auto* field = new Field();
  return *field;
}

// Writes every byte, waiting while a non-blocking descriptor is full. Returns 0 or the errno.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      // write may take only part of the bytes; the loop goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Standard output can share its open file with standard input, which this console makes
      // non-blocking, so a full terminal gives EAGAIN here. The poll has no time limit.
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void HideLocked(Prompt& prompt) {
  if (!ttyActive.load()) return;
  if (prompt.hideCount++ == 0) {
    std::string erase;
    // Runs once more than the text is long, to cover the one-character prompt: "abc" needs four
    // erasures.
    for (int i = 0; i <= prompt.shownLength; ++i) erase += kEraseOne;
    TTY::Write(erase);
  }
}

// Must pair with an earlier HideLocked, or the count would go below zero and the prompt would not
// be drawn.
void ShowLocked(Prompt& prompt) {
  if (!ttyActive.load()) return;
  if (--prompt.hideCount == 0) TTY::Write(kPrompt + prompt.shownText);
}

// The settings of the console: no echo, no line editing by the terminal, bytes passed whole.
void ApplyRawMode() {
  termios raw = savedTermios;
  // ISIG is left as it was, so keys such as Ctrl-C can still raise their signals.
  raw.c_lflag &= ~(ECHO | ICANON);
  raw.c_iflag &= ~(INPCK | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSADRAIN lets output already written reach the terminal before the settings change.
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

void SetStdinNonBlocking(bool nonBlocking) {
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags < 0) return;
  // Changes only O_NONBLOCK and keeps the other status flags.
  fcntl(STDIN_FILENO, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// After a stop the shell has put back its own settings: take them as the ones to restore and
// switch to the console's again. Only async-signal-safe calls here.
void OnContinue(int) {
  // The handler can interrupt code that is about to read errno, so the value is put back at the
  // end.
  int savedErrno = errno;
  SetStdinNonBlocking(true);
  if (ttyActive.load() && tcgetattr(STDIN_FILENO, &savedTermios) == 0) ApplyRawMode();
  errno = savedErrno;
}

bool UsableTerminalType() {
  const char* term = std::getenv("TERM");
  return term == nullptr || (std::strcmp(term, "raw") != 0 && std::strcmp(term, "dumb") != 0);
}

// Returns 0 to 255, or -1 when nothing is waiting, at end of input and on errors alike.
int ReadByte() {
  unsigned char c;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void DiscardWaitingInput() {
  char buffer[256];
  // Ends only because standard input is non-blocking; otherwise read would wait for more keys.
  while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
}

// Runs one edit of the field with the prompt hidden.
template <typename Edit>
void EditHidden(Edit edit) {
  // The prompt mutex is free during the edit, so the edit may log. A log line then raises the hide
  // count to 2 and back to 1, and the prompt returns only with the Show below.
  TTY::Hide();
  edit(TTYField());
  TTY::Show();
}

// Reached for control bytes that PollInput does not handle itself. After ESC, "[A" or "OA" is the
// up arrow and "[B" or "OB" the down arrow.
void HandleEscapeSequence() {
  int second = ReadByte();
  if (second != '[' && second != 'O') {
    DiscardWaitingInput();
    return;
  }
  switch (ReadByte()) {
    case 'A':
      EditHidden([](Field& field) { field.HistoryPrev(); });
      DiscardWaitingInput();
      break;
    case 'B':
      EditHidden([](Field& field) { field.HistoryNext(); });
      DiscardWaitingInput();
      break;
    case 'C':
    case 'D':
      break;
    default:
      DiscardWaitingInput();
  }
}

}  // namespace

Cvar::Cvar<std::string> consoleCommand("com_consoleCommand", "", Cvar::NONE, "");

bool AnsiColorEnabled() { return ansiColor.load(); }

// Maps a colour to one of 16 terminal colours: 0 to 7 are the basic ones and adding 8 gives the
// bright form.
int ColorToTermIndex(const Color::Color& color) {
  const float r = color.red, g = color.green, b = color.blue;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float delta = max - min;
  // Equal components mean a grey, chosen by brightness alone: 0.6 gives 7 and 0.3 gives 8.
  if (!(delta > 0)) {
    if (max > 0.8) return 15;
    if (max > 0.53) return 7;
    if (max > 0.27) return 8;
    return 0;
  }

  const float saturation = delta / max;
  bool haveHue = true;
  float hue = 0;
  // The hue runs from 0 to 6, with red at 0, green at 2 and blue at 4. Yellow (1, 1, 0) gives 1
  // and so index 3.
  if (r == max)
    hue = (g - b) / delta;
  else if (g == max)
    hue = (b - r) / delta + 2;
  else if (b == max)
    hue = (r - g) / delta + 4;
  else
    haveHue = false;

  int index;
  if (saturation < 0.3) {
    index = max >= 0.5 ? 7 : 0;
  } else if (!haveHue) {
    index = 1;
  } else {
    // Reds leaning to blue come out negative: (1, 0, 0.2) gives -0.2, which becomes 5.8 and index
    // 1.
    if (hue < 0) hue += 6;
    if (hue <= 0.5f)
      index = 1;
    else if (hue <= 1.5f)
      index = 3;
    else if (hue <= 2.5f)
      index = 2;
    else if (hue <= 3.5f)
      index = 6;
    else if (hue <= 4.5f)
      index = 4;
    else if (hue <= 5.5f)
      index = 5;
    else
      index = 1;
  }
  // Lightness picks the bright form: (1, 0.5, 0.5) has 0.75 and becomes 9, while pure red has 0.5
  // and stays 1.
  if ((min + max) / 2 >= 0.64) index |= 8;
  return index;
}

std::string AnsiColorText(std::string_view text) {
  // The parser takes a C string, and a string_view need not end in a null byte. The tokens point
  // into this copy, so it must outlive the loop.
  const std::string terminated(text);
  Color::ParserState state;
  state.defaultColor = Color::Color{};
  std::string out;
  for (Color::Token token = Color::NextToken(state, terminated.c_str());
       token.type != Color::TokenType::END; token = Color::NextToken(state, token.end)) {
    switch (token.type) {
      case Color::TokenType::ESCAPE:
        out += '^';
        break;
      case Color::TokenType::COLOR:
        if (token.color.alpha == 0) {
          out += "\033[0m";
        } else {
          int index = ColorToTermIndex(token.color);
          // Index 9 gives "31;1" and index 1 gives "31;22"; the 22 switches off the bold left by
          // an earlier bright colour.
          out += Str::Format("\033[3%d;%sm", index & 7, (index & 8) ? "1" : "22");
        }
        break;
      case Color::TokenType::CHARACTER:
        // Attributes are reset to white on the default background before the line ends, so a
        // colour does not run on into the next line.
        if (*token.begin == '\n')
          out += "\033[0;49;37m\n";
        else
          out.append(token.begin, token.end);
        break;
      case Color::TokenType::END:
        break;
    }
  }
  return out;
}

void AnsiColorPrint(std::string_view text) { WriteAll(STDERR_FILENO, AnsiColorText(text)); }

void Print(std::string_view text) {
  if (Curses::Active()) {
    Curses::Print(text);
    return;
  }
  Prompt& prompt = GetPrompt();
  // One lock spans hiding, writing and showing, so lines from several threads cannot mix with each
  // other or with the prompt.
  std::lock_guard<std::mutex> lock(prompt.mutex);
  HideLocked(prompt);
  if (ttyActive.load() && AnsiColorEnabled())
    AnsiColorPrint(text);
  else
    WriteAll(STDERR_FILENO, text);
  ShowLocked(prompt);
}

namespace TTY {

void Init() {
  // A background process that uses its terminal would be stopped by these signals if they were not
  // ignored.
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  struct sigaction onContinue {};
  onContinue.sa_handler = OnContinue;
  sigemptyset(&onContinue.sa_mask);
  onContinue.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &onContinue, nullptr);

  SetStdinNonBlocking(true);
  // All three must be terminals, since keys come from standard input, the prompt goes to standard
  // output and the log to standard error.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) &&
      UsableTerminalType() && tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
    eraseChar = savedTermios.c_cc[VERASE];
    ApplyRawMode();
    // Set after raw mode is on; from here the hide and show calls draw.
    ttyActive.store(true);
    return;
  }
  Log::Notice("tty console mode disabled");
  ttyActive.store(false);
  SetStdinOpen(true);
}

void Shutdown() {
  if (ttyActive.load()) {
    std::lock_guard<std::mutex> lock(GetPrompt().mutex);
    Write(kEraseOne);
    // Done under the prompt mutex, so no Print can draw between erasing the prompt and giving the
    // terminal back.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios);
    // The terminal is the shell's again: no prompt may be drawn on it any more.
    ttyActive.store(false);
  }
  // The flag belongs to the open file, which the shell may share, and would outlast the process.
  SetStdinNonBlocking(false);
}

void Hide() {
  Prompt& prompt = GetPrompt();
  std::lock_guard<std::mutex> lock(prompt.mutex);
  HideLocked(prompt);
}

void Show() {
  Prompt& prompt = GetPrompt();
  std::lock_guard<std::mutex> lock(prompt.mutex);
  // Only the main thread edits the field; the others redraw what was shown last.
  if (Sys::OnMainThread()) {
    prompt.shownText = Str::UTF32To8(TTYField().GetText());
    prompt.shownLength = static_cast<int>(TTYField().GetText().size());
  }
  ShowLocked(prompt);
}

void Write(std::string_view text) {
  int error = WriteAll(STDOUT_FILENO, text);
  if (error != 0) {
    // The terminal itself is left out: Write also runs with the prompt mutex held, and a message
    // coming back through Print would lock it again.
    Log::DispatchToTargets(Str::Format("Error writing to the terminal: %s", std::strerror(error)),
                           (1 << Log::GRAPHICAL) | (1 << Log::LOGFILE));
  }
}

bool Active() { return ttyActive.load(); }

Field& GetField() { return TTYField(); }

void PollInput() {
  int c = ReadByte();
  if (c < 0) return;
  if (c == '\b' || c == 127 || c == eraseChar) {
    EditHidden([](Field& field) { field.DeletePrev(1); });
    DiscardWaitingInput();
  } else if (c == 0 || c >= ' ') {
    EditHidden([c](Field& field) { field.AddChar(static_cast<char32_t>(c)); });
  } else if (c == '\n') {
    // Runs before the mutex is taken, since queuing or storing the line may log.
    TTYField().RunCommand(consoleCommand.Get());
    Prompt& prompt = GetPrompt();
    std::lock_guard<std::mutex> lock(prompt.mutex);
    // The field is empty now, so the copy must be too. The entered line stays on the terminal and
    // a new prompt starts below it.
    prompt.shownText.clear();
    prompt.shownLength = 0;
    Write(std::string("\n") + kPrompt);
  } else if (c == '\t') {
    EditHidden([](Field& field) { field.AutoComplete(); });
  } else if (c == kCtrlU) {
    EditHidden([](Field& field) { field.Clear(); });
  } else {
    HandleEscapeSequence();
  }
}

}  // namespace TTY
}  // namespace Console

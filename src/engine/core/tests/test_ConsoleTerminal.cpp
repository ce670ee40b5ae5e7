// The terminal consoles on real terminals: the plain console on a pseudo-terminal, the curses
// console in a tmux session, both run by console_probe.
#include <fcntl.h>
#include <termios.h>

#include <algorithm>

#include "engine/core/String.h"
#include "engine/core/tests/TerminalTestSupport.h"

namespace {

using TestSupport::PtyProcess;
using TestSupport::TmuxSession;
using Screen = std::vector<std::string>;

// Backspace, space, backspace wipes the one cell to the left of the cursor, so the tests repeat it
// once for each character that must vanish.
const std::string kErase = "\b \b";
// Colour reset that ends a log line while colours are on. It is part of the expected text so that
// a colour leaking into the prompt fails the match.
const std::string kReset = "\033[0;49;37m";

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

PtyProcess StartTTYProbe(const std::vector<std::string>& env = {}) {
  return PtyProcess(TestSupport::ProgramCommand("console_probe", {"tty"}), env);
}

// Reads the terminal's modes through the slave side, found by name from the master. O_NOCTTY keeps
// the test process from taking the terminal as its own controlling terminal.
tcflag_t LocalFlags(int master) {
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios settings{};
  tcgetattr(slave, &settings);
  close(slave);
  return settings.c_lflag;
}

TEST(TTYConsole, LogLinesHideAndRedrawThePrompt) {
  PtyProcess probe = StartTTYProbe();
  ASSERT_TRUE(probe.Started());
  ASSERT_TRUE(probe.WaitFor("probe ready"));
  // With ICANON and ECHO both off the kernel neither gathers lines nor echoes, so what appears at
  // the prompt is drawn by the console itself.
  EXPECT_EQ(LocalFlags(probe.Master()) & (ICANON | ECHO), 0u);

  // The delay leaves time to type "abc" first, so that the log line arrives over a prompt that is
  // not empty. Four erasures are then due: one for "]" and three for the letters.
  probe.Send("/probe_later 1500 hello\n");
  ASSERT_TRUE(probe.WaitFor("\r\n]"));
  probe.Send("abc");
  ASSERT_TRUE(probe.WaitFor("]abc"));
  // The prompt and the three characters are erased, the line written, the prompt drawn again.
  EXPECT_TRUE(probe.WaitFor(Repeat(kErase, 4) + "hello" + kReset + "\r\n]abc")) << probe.Output();

  // \025 is Ctrl-U. It drops the pending "abc", which would otherwise become the start of the
  // submitted command.
  probe.Send("\025/probe_warn careful\n");
  EXPECT_TRUE(probe.WaitFor("\033[33;22mWarn: careful" + kReset + "\r\n]"));
  // Without colours the ^3 code stays in the line as plain text and no reset sequence follows it.
  probe.Send("/set com_ansiColor off\n/probe_warn plain\n");
  EXPECT_TRUE(probe.WaitFor("^3Warn: plain\r\n]"));

  probe.Send("/probe_exit\n");
  EXPECT_EQ(probe.WaitExit(), 0);
  // The master is still open after the probe has exited, so the modes can be read once more: the
  // console must hand back line mode and echo.
  EXPECT_EQ(LocalFlags(probe.Master()) & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

TEST(TTYConsole, HistoryEscapesCompletionAndClearing) {
  PtyProcess probe = StartTTYProbe();
  ASSERT_TRUE(probe.WaitFor("probe ready"));
  probe.Send("/echo one\n");
  ASSERT_TRUE(probe.WaitFor("one " + kReset + "\r\n]")) << probe.Output();

  // History keys and backspace drop the input waiting behind them: the next key goes after that.
  const auto afterDiscard = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
  // Up arrow in its normal form, ESC [ A. The one earlier command comes back at the prompt.
  probe.Send("\033[A");
  EXPECT_TRUE(probe.WaitFor("]/echo one"));
  afterDiscard();
  // Ctrl-U wipes the prompt and the nine characters of "/echo one", ten cells in all, then draws a
  // bare prompt.
  probe.Send("\025");
  EXPECT_TRUE(probe.WaitFor(Repeat(kErase, 10) + "]"));
  // The same up arrow as terminals send it in application cursor mode, ESC O A. Both forms must
  // recall the line.
  probe.Send("\033OA");
  EXPECT_TRUE(probe.WaitFor("]/echo one"));
  afterDiscard();
  // A cursor key moves nothing: the next byte is typed at the end of the line.
  probe.Send("\033[C!");
  EXPECT_TRUE(probe.WaitFor("]/echo one!"));
  // Backspace and the text go out in one write, so "ignored" is waiting when the backspace is
  // handled and gets dropped. Eleven cells are wiped: "]" and the ten characters of "/echo one!".
  probe.Send("\bignored");
  EXPECT_TRUE(probe.WaitFor(Repeat(kErase, 11) + "]/echo one"));
  afterDiscard();
  probe.Send("\n");
  EXPECT_TRUE(probe.WaitFor("one " + kReset + "\r\n]")) << probe.Output();

  // Completion also adds the space after the command name, so an argument can be typed at once.
  probe.Send("/ech\t");
  EXPECT_TRUE(probe.WaitFor("]/echo "));
  probe.Send("\025/probe_exit\n");
  EXPECT_EQ(probe.WaitExit(), 0);
}

TEST(TTYConsole, DisabledOnUnusableTerminals) {
  PtyProcess dumb = StartTTYProbe({"TERM=dumb"});
  EXPECT_TRUE(dumb.WaitFor("tty console mode disabled\r\n"));
  // A disabled console must leave the terminal in line mode.
  EXPECT_EQ(LocalFlags(dumb.Master()) & ICANON, tcflag_t(ICANON));

  std::string command;
  // popen hands the string to a shell, so each word is quoted on its own to remain one argument.
  for (const std::string& word : TestSupport::ProgramCommand("console_probe", {"tty"}))
    command += TestSupport::ShellQuote(word) + " ";
  // Not a terminal: standard input is read line by line, and the probe ends with it.
  std::FILE* pipe = popen((command + "</dev/null 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
  EXPECT_EQ(pclose(pipe), 0);
  // A pipe does no terminal output processing, so the line ends are plain \n here and not \r\n.
  EXPECT_NE(out.find("tty console mode disabled\nprobe ready\n"), std::string::npos) << out;
}

// Column of text in a screen row, counted in characters.
int ColumnOf(const std::string& row, const std::string& text) {
  // find gives a byte offset, and decoding the text before it turns that into characters: after
  // one two-byte "é" the offset is 2 but the column is 1. Missing text gives -1.
  std::size_t at = row.find(text);
  if (at == std::string::npos) return -1;
  return int(Str::UTF8To32(row.substr(0, at)).size());
}

// The row must exist in the captured screen, since the index is not checked.
bool RowHas(const Screen& screen, int row, const std::string& text) {
  return screen[std::size_t(row)].find(text) != std::string::npos;
}

bool AnyRowHas(const Screen& screen, const std::string& text) {
  return std::any_of(screen.begin(), screen.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// Gives each test a fresh probe in its own tmux session. SetUp waits until the probe has reported
// ready, and TearDown types the exit command and expects status 0, so a test must leave the input
// line empty; hence the C-u at the end of some tests.
class CursesConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmux.WaitForScreen([](const Screen& s) { return RowHas(s, 1, "probe ready"); }))
        << tmux.Tmux("capture-pane -p -t probe");
  }
  // Returns as soon as the keys are sent, so callers wait for the screen to show the result.
  void Submit(const std::string& line) {
    tmux.Type(line);
    tmux.Keys("Enter");
  }
  void TearDown() override {
    Submit("/probe_exit");
    EXPECT_TRUE(tmux.WaitForScreen([&](const Screen&) { return tmux.ExitStatus() == "0\n"; }))
        << tmux.ExitStatus() << tmux.Tmux("capture-pane -p -t probe");
  }

  TmuxSession tmux{TestSupport::ProgramCommand("console_probe", {"curses"})};
};

TEST_F(CursesConsole, LayoutAndSubmittedLines) {
  Screen screen = tmux.Screen();
  // The title is 24 characters wide and centred on 80 columns: (80 - 24) / 2 = 28.
  EXPECT_EQ(ColumnOf(screen[0], "[ Brindlemarch Console ]"), 28) << screen[0];
  // Eight characters from column 72 end exactly at the right edge.
  EXPECT_EQ(ColumnOf(screen[0], "FPS:  60"), 72) << screen[0];
  EXPECT_EQ(ColumnOf(screen[23], "] ->"), 6) << screen[23];
  EXPECT_EQ(screen[23].rfind("[", 0), 0u) << screen[23];
  EXPECT_EQ(Str::UTF8To32(screen[22]).size(), 80u) << screen[22];

  Submit("/echo hello");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) {
    return RowHas(s, 2, "-> /echo hello") && RowHas(s, 3, "hello") && !RowHas(s, 23, "hello");
  })) << tmux.Tmux("capture-pane -p -t probe");

  tmux.Type("ab");
  // C-t swaps the last two characters, turning "ab" into "ba".
  tmux.Keys("C-t");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) { return RowHas(s, 23, "-> ba"); }));
  tmux.Keys("C-u");
  // Each "é" is two bytes in UTF-8; the input line must keep them together as one character.
  tmux.Type("\xc3\xa9t\xc3\xa9");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) {
    return RowHas(s, 23, "-> \xc3\xa9t\xc3\xa9");
  })) << tmux.Screen()[23];
  tmux.Keys("C-u");
}

TEST_F(CursesConsole, ScrollingTheLog) {
  Submit("/probe_spam 100");
  ASSERT_TRUE(tmux.WaitForScreen([](const Screen& s) { return RowHas(s, 21, "spam line 100"); }));
  // Two pages move the view by ten lines, from 100 back to 90, so one page is five lines.
  tmux.Keys("PPage PPage");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) {
    return RowHas(s, 21, "spam line 90") && RowHas(s, 22, "(more)");
  })) << tmux.Tmux("capture-pane -p -t probe");

  // New lines do not move a view scrolled up.
  Submit("/echo later");
  // An unchanged screen offers nothing to wait for. The pause gives a wrong scroll time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(RowHas(tmux.Screen(), 21, "spam line 90"));

  // Ten lines were scrolled and the echo command added its own, so a third page is needed to reach
  // the bottom, where the view stops.
  tmux.Keys("NPage NPage NPage");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) {
    return RowHas(s, 21, "later") && !RowHas(s, 22, "(more)");
  })) << tmux.Tmux("capture-pane -p -t probe");
}

TEST_F(CursesConsole, OtherThreadsLogWhileTheUserTypes) {
  Submit("/probe_threadlog 300");
  // The typing overlaps the logging thread. Losing or misplacing a single key would break the run
  // of twenty x's expected below.
  for (int i = 0; i < 20; ++i) {
    tmux.Type("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) { return AnyRowHas(s, "thread log done"); }));
  EXPECT_TRUE(tmux.WaitForScreen(
      [](const Screen& s) { return RowHas(s, 23, "-> " + std::string(20, 'x')); }));
  tmux.Keys("C-u");
}

TEST_F(CursesConsole, RelayoutReplaysTheLog) {
  // Long lines, more of them than the replay buffer holds: the newest are kept.
  for (int i = 0; i < 5; ++i) Submit("/probe_long 16010");
  Submit("/echo after");
  ASSERT_TRUE(tmux.WaitForScreen([](const Screen& s) { return RowHas(s, 21, "after"); }));

  tmux.Tmux("resize-window -t probe -x 10");
  // Lets the narrow layout take effect before the window is widened, so that the log is really
  // laid out twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.Tmux("resize-window -t probe -x 100");
  // On 100 columns the centred title starts at (100 - 24) / 2 = 38, which shows that the new width
  // is in use.
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) {
    return ColumnOf(s[0], "[ Brindlemarch Console ]") == 38 && AnyRowHas(s, "LLLLEND") &&
           RowHas(s, 21, "after");
  })) << tmux.Tmux("capture-pane -p -t probe");

  tmux.Keys("C-l");
  EXPECT_TRUE(tmux.WaitForScreen([](const Screen& s) { return RowHas(s, 21, "after"); }));
}

}  // namespace

/*
 * Checks the console's input line: editing, scrolling, submitting, browsing the history and
 * completing words. Typed text enters a field one character at a time; submitting clears the
 * field, remembers the line and only queues the command, so a test has to execute the queue before
 * looking at the effects. Small commands record their arguments in a shared list for that purpose.
 * The history is shared by all fields too, so the fixture empties it and the list before each
 * test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/ConsoleField.h"
#include "engine/core/ConsoleHistory.h"
#include "engine/core/Cvar.h"
#include "engine/core/String.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using Console::Field;
using Strings = std::vector<std::string>;

std::string Text(const Field& field) { return Str::UTF32To8(field.GetText()); }

// Feeds whole code points, as single key presses would, so each character passes through the
// field's own cursor and scroll handling.
void Type(Field& field, std::string_view text) {
  for (char32_t c : Str::UTF8To32(text)) field.AddChar(c);
}

// The list lives outside the commands because Run is const, and inside a function so that it is
// created on first use.
std::vector<Cmd::Args>& Recorded() {
  static std::vector<Cmd::Args> recorded;
  return recorded;
}

// Records its arguments; completes its first argument from a fixed list of file-like names.
class RecordCmd : public Cmd::StaticCmd {
 public:
  RecordCmd(std::string name, std::string description)
      : StaticCmd(std::move(name), Cmd::BASE, std::move(description)) {}
  void Run(const Cmd::Args& args) const override { Recorded().push_back(args); }
  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    Cmd::CompletionResult result;
    // The only candidate ends in a slash, which lets a test see that no blank is added after a
    // directory.
    if (argNum == 1 && Str::IsPrefix(prefix, "maps/")) result.emplace_back("maps/", "");
    return result;
  }
};

const RecordCmd record("fieldrec", "records");
// A test compares the complete candidate list for "zq", so no other command may begin with these
// letters.
const RecordCmd alpha("zqalpha", "first");
const RecordCmd beta("zqbeta", "second");

// The lines are copied into the result while the locked view still exists.
Strings HistoryLines() {
  Console::History::Locked history;
  return history.Lines();
}

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Console::History::Load("");
    // One test installs a store that refers to its own local vector; it must be gone before the
    // next test changes the history.
    Console::History::SetStore(nullptr);
    Recorded().clear();
  }
  TestSupport::CaptureTarget capture;
};

// The counts given to the delete functions are upper limits. With the cursor at 2 in "abcd",
// deleting five backwards removes two, and INT_MAX forwards removes just the rest.
TEST_F(FieldTest, EditingKeepsTheCursorInsideTheText) {
  Field field;
  Type(field, "abcd");
  field.CursorLeft();
  field.CursorLeft();
  field.DeletePrev(5);  // only the two characters before the cursor
  EXPECT_EQ(Text(field), "cd");
  EXPECT_EQ(field.GetCursor(), 0);
  field.DeleteNext(1);
  EXPECT_EQ(Text(field), "d");
  field.DeleteNext(INT_MAX);
  EXPECT_EQ(Text(field), "");
  field.CursorLeft();
  field.CursorRight();
  EXPECT_EQ(field.GetCursor(), 0);

  Type(field, "ab");
  field.TransposeChars();  // at the end: the last two are swapped, the cursor stays
  EXPECT_EQ(Text(field), "ba");
  EXPECT_EQ(field.GetCursor(), 2);
  field.SetText(U"abc");
  field.CursorHome();
  // Nothing stands before the cursor here, so there is no pair to swap.
  field.TransposeChars();
  EXPECT_EQ(Text(field), "abc");
  field.CursorRight();
  // In the middle, the characters on both sides of the cursor are swapped and the cursor moves
  // past them, from 1 to 2.
  field.TransposeChars();
  EXPECT_EQ(Text(field), "bac");
  EXPECT_EQ(field.GetCursor(), 2);
}

TEST_F(FieldTest, WindowFollowsTheCursor) {
  Field narrow;  // width - 1 within the scroll border: the window jumps to the cursor
  narrow.SetWidth(10);
  Type(narrow, "0123456789a");
  EXPECT_EQ(narrow.GetScroll(), 10);
  narrow.CursorLeft();
  EXPECT_EQ(narrow.GetScroll(), 10);
  // The cursor goes from 10 to 9, left of the window's start at 10, and the window has to move
  // back.
  narrow.CursorLeft();
  EXPECT_EQ(narrow.GetScroll(), 0);

  Field wide;
  wide.SetWidth(40);
  Type(wide, std::string(41, 'x'));
  // After both jumps in this field 24 characters lie between the window's start and the end of the
  // text: 41 - 17 here and 100 - 76 below.
  EXPECT_EQ(wide.GetScroll(), 17);
  EXPECT_EQ(wide.VisibleText(), std::string(24, 'x'));
  wide.SetText(std::u32string(100, U'y'));
  EXPECT_EQ(wide.GetScroll(), 76);
  wide.CursorHome();
  EXPECT_EQ(wide.GetScroll(), 0);

  // Back to the full width with the window scrolled: no overflow, the window stays.
  narrow.CursorEnd();
  narrow.SetWidth(Field::kDefaultWidth);
  EXPECT_EQ(narrow.GetScroll(), 10);
  // A width of zero is raised to one, so the window never becomes empty.
  narrow.SetWidth(0);
  EXPECT_EQ(narrow.GetWidth(), 1);
}

// A leading slash marks a command. Without it, a line goes to the default command if one is given,
// and its semicolon then separates nothing. The history keeps lines as typed, slash and $name$
// included, and skips a line equal to the newest, so four executed commands leave three entries.
TEST_F(FieldTest, RunCommandQueuesAndRemembersTheLine) {
  Field field;
  Type(field, "/fieldrec a b");
  field.RunCommand("");
  Type(field, "hello world;x");
  field.RunCommand("fieldrec");
  Type(field, "fieldrec $unknowncvar$");
  field.RunCommand("");
  Type(field, "fieldrec $unknowncvar$");
  field.RunCommand("");
  field.RunCommand("fieldrec");  // empty: nothing happens
  EXPECT_EQ(Text(field), "");
  Cmd::ExecuteQueuedCommands();

  ASSERT_EQ(Recorded().size(), 4u);
  EXPECT_EQ(Recorded()[0], Cmd::Args({"fieldrec", "a", "b"}));
  // The default command takes the whole line as one argument.
  EXPECT_EQ(Recorded()[1], Cmd::Args({"fieldrec", "hello world;x"}));
  EXPECT_EQ(HistoryLines(), (Strings{"/fieldrec a b", "hello world;x", "fieldrec $unknowncvar$"}));
}

// The secret flag of the cvar decides, not the look of the line. The command is still executed,
// but its line reaches neither the history nor the store, and the echo shows a mask in place of
// the value.
TEST_F(FieldTest, LinesSettingAPasswordStayOutOfTheHistory) {
  static Cvar::Cvar<std::string> password("test.field.pw", "a password", Cvar::SECRET, "");
  std::vector<std::string> stored;
  Console::History::SetStore([&](const std::string& content) { stored.push_back(content); });
  Field field;
  Type(field, "/set test.field.pw hunter2");
  field.RunCommand("");
  EXPECT_EQ(field.EchoText(""), "");
  Type(field, "/set test.field.pw hunter2");
  EXPECT_EQ(field.EchoText(""), "/set test.field.pw ********");
  field.Clear();
  Type(field, "/fieldrec ok");
  field.RunCommand("");
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(password.Get(), "hunter2");
  EXPECT_EQ(HistoryLines(), Strings{"/fieldrec ok"});
  // The store receives the whole history text on a change; a single entry shows that the password
  // line did not trigger it.
  EXPECT_EQ(stored, Strings{"/fieldrec ok\n"});
}

TEST_F(FieldTest, HistoryBrowsingKeepsTheUnfinishedLine) {
  Field field;
  field.HistoryPrev();  // an empty history changes nothing
  EXPECT_EQ(Text(field), "");

  Console::History::Load("one\ntwo\n");
  field.HistoryPrev();
  EXPECT_EQ(Text(field), "two");
  field.HistoryPrev();
  // Already at the oldest line, this step changes nothing.
  field.HistoryPrev();
  EXPECT_EQ(Text(field), "one");
  EXPECT_EQ(field.GetCursor(), 3);
  field.HistoryNext();
  EXPECT_EQ(Text(field), "two");
  field.HistoryNext();
  EXPECT_EQ(Text(field), "");

  // Text typed but not submitted is set aside when browsing begins and comes back after the newest
  // line.
  Type(field, "draft");
  field.HistoryPrev();
  EXPECT_EQ(Text(field), "two");
  field.HistoryNext();
  EXPECT_EQ(Text(field), "draft");

  // Submitting puts the field past the newest line again.
  field.SetText(U"/fieldrec three");
  field.RunCommand("");
  field.HistoryPrev();
  EXPECT_EQ(Text(field), "/fieldrec three");
  Cmd::ExecuteQueuedCommands();
}

// Of 600 lines the newest 512 are kept, which makes 89 the first: 600 - 89 + 1 = 512. The final
// piece has no newline and is dropped as incomplete.
TEST_F(FieldTest, HistoryFileContent) {
  std::string content;
  for (int i = 1; i <= 600; ++i) content += Str::Format("line %d\n", i);
  Console::History::Load(content + "unfinished");
  Strings loaded = HistoryLines();
  ASSERT_EQ(loaded.size(), Console::History::kSavedLines);  // only the newest are kept
  EXPECT_EQ(loaded.front(), "line 89");
  EXPECT_EQ(loaded.back(), "line 600");
  std::string saved = Console::History::Content();
  EXPECT_EQ(saved.rfind("line 89\n", 0), 0u);
  EXPECT_EQ(saved.size(), content.size() - content.find("line 89\n"));

  Console::History::Load("a\n\nb\n");
  EXPECT_EQ(HistoryLines(), (Strings{"a", "", "b"}));
  // Add returns the number of lines held afterwards: repeating the newest line leaves 3, and a new
  // one makes 4.
  EXPECT_EQ(Console::History::Add("b"), 3);
  EXPECT_EQ(Console::History::Add("c"), 4);
}

TEST_F(FieldTest, AHistoryFileOfEmptyLinesCostsNoMoreThanItsNewestLines) {
  // Ten million empty lines: held as a list they would take hundreds of megabytes.
  Console::History::Load(std::string(10'000'000, '\n'));
  EXPECT_EQ(HistoryLines(), Strings(Console::History::kSavedLines, ""));
  Console::History::Load("\n\nlast\n");
  EXPECT_EQ(HistoryLines(), (Strings{"", "", "last"}));
}

// A finished word gets a blank so that the next can be typed at once. Completion works on the last
// command of the line, as "x;zqalp" shows, and a backslash serves as well as a slash in front.
TEST_F(FieldTest, CompletionOfOneCandidate) {
  struct Case {
    std::string typed;
    std::string completed;
  } cases[] = {
      {"/zqalp", "/zqalpha "},
      {"zqalp", "/zqalpha "},  // the slash is added first
      {"\\zqalp", "\\zqalpha "},
      {"/zqalpha ma", "/zqalpha maps/"},  // no blank after a directory
      {"/echo x;zqalp", "/echo x;zqalpha "},
      {"/zqnothing", "/zqnothing"},
      {"", "/"},
  };
  for (const Case& c : cases) {
    Field field;
    Type(field, c.typed);
    field.AutoComplete();
    EXPECT_EQ(Text(field), c.completed) << c.typed;
    EXPECT_EQ(field.GetCursor(), int(field.GetText().size())) << c.typed;
  }
  // With one candidate or none, nothing is listed in the console.
  EXPECT_TRUE(capture.Lines().empty());
}

// "zq" is already all that both names share, so just the slash is added. The list starts with the
// line itself, and names are padded to the longest so that the descriptions line up.
TEST_F(FieldTest, CompletionOfSeveralCandidatesListsThem) {
  Field field;
  Type(field, "zq");
  field.AutoComplete();
  EXPECT_EQ(Text(field), "/zq");
  EXPECT_EQ(capture.Lines(), (Strings{"^3-> ^*/zq", "   zqalpha first", "   zqbeta  second"}));
}

}  // namespace

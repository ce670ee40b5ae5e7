// The text rules of command lines: where one command ends, how it is cut into arguments, how an
// argument is written back so that it survives the round trip, and $name$ substitution of cvars.
//
// Everything here works on bytes; only the ASCII characters named below are special, so UTF-8
// passes through unchanged. The functions are pure (safe from any thread) except Cmd_QuoteString,
// whose rotating static buffers make it main-thread only, and SubstituteCvars, which reads the cvar
// registry (main thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Cmd {

// The argument list of one command line: element 0 is the command name as typed, the rest the
// arguments after unquoting.
class Args {
 public:
  Args() = default;
  explicit Args(std::vector<std::string> args) : args_(std::move(args)) {}

  int Argc() const { return static_cast<int>(args_.size()); }
  // The empty string for an index outside the list, so commands can read optional arguments freely.
  const std::string& Argv(int index) const;
  const std::vector<std::string>& ArgVector() const { return args_; }
  std::vector<std::string>::const_iterator begin() const { return args_.begin(); }
  std::vector<std::string>::const_iterator end() const { return args_.end(); }

  // Arguments from first to the end joined by single blanks, unchanged.
  std::string Join(int first = 0) const;
  // The same with every argument passed through Escape, so that tokenising gives them back.
  std::string JoinEscaped(int first = 0) const;

  bool operator==(const Args&) const = default;

 private:
  std::vector<std::string> args_;
};

// Returns the position just after the separator (';' or newline) that ends the first command of
// [begin, end), or end when the text holds a single command.
const char* FindCommandEnd(const char* begin, const char* end);

// Cuts text into its commands, each without its separator. Empty commands (";;") are kept.
std::vector<std::string> SplitCommands(std::string_view text);

// The first command of text, without its separator; text moves on to just after the separator.
std::string_view TakeCommand(std::string_view& text);

// True when the command holds nothing but blanks and comments, so that it runs nothing.
bool IsBlankCommand(std::string_view command);

// Tokenises one command.
Args SplitArgs(std::string_view command);

// Moves cursor over blanks, "//" comments (to end) and "/* */" comments. True when it passed over
// anything or the cursor is at end.
bool SkipSpacesAndComments(const char*& cursor, const char* end);

// One argument as command text. The text is cut at its first newline (with a warning), since a
// newline always ends a command.
std::string Escape(std::string_view argument);

// Replaces every $name$ by the value of the cvar name, escaped so that it stays within the argument
// it stands in (';' and '/' too when it stands outside quotes).
std::string SubstituteCvars(std::string_view command);
// The same, with the values given by lookup (for callers that must keep some cvars out of reach).
using CvarValueLookup = std::string (*)(std::string_view name);
std::string SubstituteCvars(std::string_view command, CvarValueLookup lookup);

// Cmd_QuoteString's rotating static buffers.
constexpr int kQuoteBuffers = 4;
constexpr int kQuoteBufferSize = 8192;

}  // namespace Cmd

// Quotes a C string as command text for code written as plain functions. The result lives in one of
// the Cmd::kQuoteBuffers rotating buffers (at most Cmd::kQuoteBufferSize bytes, the rest of a
// longer text is dropped): main thread only, valid until that many further calls.
const char* Cmd_QuoteString(const char* text);

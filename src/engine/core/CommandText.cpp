/*
 * Cuts command text into commands and arguments, and writes arguments back as text. TakeCommand
 * finds where a command ends, SplitArgs turns that command into arguments, and Escape and
 * Cmd_QuoteString do the reverse. SubstituteCvars works on text that is still to be tokenised,
 * which is why it escapes the values it inserts. These functions each scan the text on their own,
 * so a change to the meaning of backslashes, quotes or comments in one has to be made in the
 * others.
 */
#include "engine/core/CommandText.h"

#include <algorithm>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"

namespace Cmd {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsCvarNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

bool StartsComment(const char* p, const char* end, char second) {
  return p + 1 < end && p[0] == '/' && p[1] == second;
}

// Just after the "*/" that closes a block comment whose body starts at from, or end.
const char* SkipBlockComment(const char* from, const char* end) {
  for (const char* p = from; p + 1 < end; ++p) {
    if (p[0] == '*' && p[1] == '/') return p + 2;
  }
  return end;
}

// The two pointers differ by the separator, or are both the end of the text when no separator was
// found.
struct CommandBounds {
  const char* commandEnd;  // end of the command's own text
  const char* next;        // just after its separator
};

// Walks the text once, tracking quotes and comments. A ';' separates only outside both, while an
// unescaped newline ends the command even inside quotes or a line comment. In a block comment
// neither counts.
CommandBounds FindCommandBounds(const char* begin, const char* end) {
  bool quoted = false;
  bool lineComment = false;
  for (const char* p = begin; p < end; ++p) {
    char c = *p;
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, and stepping on would pass end.
      if (++p == end) break;
      continue;
    }
    if (!quoted && !lineComment && StartsComment(p, end, '*')) {
      p = SkipBlockComment(p + 2, end) - 1;
      continue;
    }
    if (!quoted && !lineComment && StartsComment(p, end, '/')) {
      lineComment = true;
      ++p;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if ((c == ';' && !quoted && !lineComment) || c == '\n') {
      return {p, p + 1};
    }
  }
  return {end, end};
}

}  // namespace

const std::string& Args::Argv(int index) const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string empty;
  if (index < 0 || index >= Argc()) return empty;
  return args_[static_cast<std::size_t>(index)];
}

std::string Args::Join(int first) const {
  first = std::max(first, 0);
  std::string result;
  for (int i = first; i < Argc(); ++i) {
    if (i > first) result += ' ';
    result += args_[static_cast<std::size_t>(i)];
  }
  return result;
}

std::string Args::JoinEscaped(int first) const {
  first = std::max(first, 0);
  std::string result;
  for (int i = first; i < Argc(); ++i) {
    if (i > first) result += ' ';
    result += Escape(args_[static_cast<std::size_t>(i)]);
  }
  return result;
}

const char* FindCommandEnd(const char* begin, const char* end) {
  return FindCommandBounds(begin, end).next;
}

std::vector<std::string> SplitCommands(std::string_view text) {
  std::vector<std::string> commands;
  // The body runs before the test, so empty text gives one empty command. "a;" gives just "a",
  // since nothing is left after the separator, and "a;;b" gives "a", "" and "b".
  do {
    commands.emplace_back(TakeCommand(text));
  } while (!text.empty());
  return commands;
}

std::string_view TakeCommand(std::string_view& text) {
  const char* begin = text.data();
  CommandBounds bounds = FindCommandBounds(begin, begin + text.size());
  // A view into the caller's text, valid only as long as that text is.
  std::string_view command(begin, std::size_t(bounds.commandEnd - begin));
  text.remove_prefix(std::size_t(bounds.next - begin));
  return command;
}

bool IsBlankCommand(std::string_view command) {
  const char* cursor = command.data();
  const char* end = cursor + command.size();
  SkipSpacesAndComments(cursor, end);
  return cursor == end;
}

bool SkipSpacesAndComments(const char*& cursor, const char* end) {
  const char* start = cursor;
  while (cursor < end) {
    if (IsBlank(*cursor)) {
      ++cursor;
    } else if (StartsComment(cursor, end, '/')) {
      cursor = end;
    } else if (StartsComment(cursor, end, '*')) {
      cursor = SkipBlockComment(cursor + 2, end);
    } else {
      break;
    }
  }
  return cursor != start || cursor == end;
}

// Builds one argument at a time in current, which quoted and unquoted pieces both extend: a"b c"d
// becomes the single argument ab cd. An unclosed quote runs to the end of the command.
Args SplitArgs(std::string_view command) {
  std::vector<std::string> args;
  const char* p = command.data();
  const char* end = p + command.size();
  SkipSpacesAndComments(p, end);
  if (p == end) return Args();

  std::string current;
  while (true) {
    // True after a gap or at the end, which are the two places where an argument is complete.
    // Blanks were skipped before the loop, so the first pass cannot push an empty argument, while
    // a typed "" still yields one.
    if (SkipSpacesAndComments(p, end)) {
      args.push_back(std::move(current));
      if (p == end) return Args(std::move(args));
      current.clear();
    }
    if (*p == '"') {
      for (++p; p < end && *p != '"'; ++p) {
        if (*p == '\\' && p + 1 < end) ++p;
        current += *p;
      }
      if (p < end) ++p;
    } else if (*p == '\\' && p + 1 < end) {
      current += p[1];
      p += 2;
    } else {
      current += *p++;
    }
  }
}

std::string Escape(std::string_view argument) {
  std::size_t newline = argument.find('\n');
  if (newline != std::string_view::npos) {
    Log::Warn("Truncating command with newline");
    argument = argument.substr(0, newline);
  }
  // Without the quotes an empty argument would vanish when the text is tokenised.
  if (argument.empty()) return "\"\"";

  std::string escaped;
  bool quote = false;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (c == ' ' || c == '\t' || c == ';' || c == '\r') quote = true;
    // Outside quotes these pairs would start a comment and swallow what follows.
    if (c == '/' && i + 1 < argument.size() && (argument[i + 1] == '/' || argument[i + 1] == '*')) {
      quote = true;
    }
    // Needed inside quotes as well, as SplitArgs drops a backslash there too. The argument a b$
    // becomes "a b\$".
    if (c == '\\' || c == '"' || c == '$') escaped += '\\';
    escaped += c;
  }
  if (quote) return '"' + escaped + '"';
  return escaped;
}

std::string SubstituteCvars(std::string_view command, CvarValueLookup lookup) {
  std::string result;
  result.reserve(command.size());
  bool quoted = false;
  std::size_t i = 0;
  const std::size_t n = command.size();
  while (i < n) {
    char c = command[i];
    if (c == '\\') {
      // The pair is copied whole, so \$ starts no substitution and \" does not toggle quoted. At
      // the end of the text substr yields the backslash alone.
      result.append(command.substr(i, 2));
      i += 2;
    } else if (c == '"') {
      quoted = !quoted;
      result += c;
      ++i;
    } else if (!quoted && c == '/' && i + 1 < n && command[i + 1] == '*') {
      std::size_t close = command.find("*/", i + 2);
      std::size_t stop = close == std::string_view::npos ? n : close + 2;
      result.append(command.substr(i, stop - i));
      i = stop;
    } else if (c == '$') {
      std::size_t nameEnd = i + 1;
      while (nameEnd < n && IsCvarNameChar(command[nameEnd])) ++nameEnd;
      if (nameEnd < n && command[nameEnd] == '$') {
        std::string_view name = command.substr(i + 1, nameEnd - i - 1);
        for (char v : lookup(name)) {
          // Inside quotes ';' and '/' are ordinary characters. Outside them the value a;b is
          // inserted as a\;b, so that it cannot end the command.
          if (v == '\\' || v == '"' || v == '$' || (!quoted && (v == '/' || v == ';')))
            result += '\\';
          result += v;
        }
        i = nameEnd + 1;
      } else {
        // No closing '$' follows the name, so the text stays as it is. Scanning resumes at
        // nameEnd, which lets "$a-$b$" keep "$a-" and still replace $b$.
        result.append(command.substr(i, nameEnd - i));
        i = nameEnd;
      }
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

std::string SubstituteCvars(std::string_view command) {
  return SubstituteCvars(command, [](std::string_view name) { return Cvar::GetValue(name); });
}

}  // namespace Cmd

// Writes the content from buffer + 1, leaving the first byte free for an opening quote that may
// only prove necessary later. Plain text is returned from out, quoted text from buffer. The text
// must not be null.
const char* Cmd_QuoteString(const char* text) {
  static char buffers[Cmd::kQuoteBuffers][Cmd::kQuoteBufferSize];
  static int nextBuffer = 0;
  char* buffer = buffers[nextBuffer];
  nextBuffer = (nextBuffer + 1) % Cmd::kQuoteBuffers;

  // Room for the opening and closing quotes and the terminator.
  constexpr int kMaxContent = Cmd::kQuoteBufferSize - 3;
  char* out = buffer + 1;
  int length = 0;
  bool quote = *text == '\0';
  auto put = [&](char c) { out[length++] = c; };
  auto putEscaped = [&](char c) {
    quote = true;
    // A backslash and its character go in together or not at all, so a cut never leaves a lone
    // backslash that would escape the closing quote.
    if (length + 2 > kMaxContent) return false;
    put('\\');
    put(c);
    return true;
  };

  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == ';') quote = true;
    // Both characters of a comment opener are escaped, so "//" becomes "\/\/" in quotes.
    if (c == '/' && (p[1] == '/' || p[1] == '*')) {
      if (!putEscaped('/')) break;
      ++p;
      if (!putEscaped(*p)) break;
    } else if (c == '"' || c == '$' || c == '\\') {
      if (!putEscaped(*p)) break;
    } else {
      if (length + 1 > kMaxContent) break;
      put(*p);
    }
  }

  out[length] = '\0';
  if (!quote) return out;
  buffer[0] = '"';
  out[length] = '"';
  out[length + 1] = '\0';
  return buffer;
}

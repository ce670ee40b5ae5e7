// Commands that set a cvar to a value computed from cvars and arguments: "toggle", "cycle",
// "math", "concat" and "random". Writes go through Cvar::SetValue, so the registry's protections
// apply and the registry reports what it refuses.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/Cvar.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/String.h"

namespace Cmd {
namespace {

// With no values listed the cvar flips between 0 and 1, and text that is not a boolean counts as
// off. Otherwise it moves to the neighbour of its current value in the list, backward after "-".
// Values are compared as exact text, so "1.0" does not match "1".
class ToggleCmd : public StaticCmd {
 public:
  ToggleCmd() : StaticCmd("toggle", BASE, "toggles a cvar between different values") {}

  void Run(const Args& args) const override {
    const std::string& first = args.Argv(1);
    bool directed = first == "+" || first == "-";
    bool backward = first == "-";
    int variableIndex = directed ? 2 : 1;
    if (variableIndex >= args.Argc()) {
      PrintUsage(args, "[+|-] <variable> [<value>\xe2\x80\xa6]", "");
      return;
    }
    const std::string& name = args.Argv(variableIndex);
    std::string current = Cvar::GetValue(name);

    int firstValue = variableIndex + 1;
    int count = args.Argc() - firstValue;
    if (count == 0) {
      bool on = false;
      bool parsed = Cvar::ParseBool(current, on);
      Cvar::SetValue(name, parsed && on ? "0" : "1");
      return;
    }
    int found = 0;
    while (found < count && args.Argv(firstValue + found) != current) ++found;
    int next = 0;
    // Adding count before the modulo keeps the index from going negative: with three values and a
    // match at 0, backward gives (0 + 3 - 1) % 3 = 2, the last one. Without a match next stays 0,
    // so the first value is set in either direction.
    if (found < count) next = backward ? (found + count - 1) % count : (found + 1) % count;
    Cvar::SetValue(name, args.Argv(firstValue + next));
  }

  // The variable is the second argument when a sign comes first, hence both positions.
  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 || argNum == 2 ? CompleteCvarNames(prefix) : CompletionResult{};
  }
};

// Steps a number from start towards end and wraps round; a start greater than end counts down. The
// cvar must already hold an integer, otherwise the usage is printed and nothing is set.
class CycleCmd : public StaticCmd {
 public:
  CycleCmd() : StaticCmd("cycle", BASE, "cycles a cvar through numbers") {}

  void Run(const Args& args) const override {
    int current = 0;
    int start = 0;
    int end = 0;
    if ((args.Argc() != 4 && args.Argc() != 5) ||
        !Str::ParseInt(Cvar::GetValue(args.Argv(1)), current) ||
        !Str::ParseInt(args.Argv(2), start) || !Str::ParseInt(args.Argv(3), end)) {
      PrintUsage(args, "<variable> <start> <end> [<step>]", "");
      return;
    }
    int givenStep = 1;
    if (args.Argc() != 5 || !Str::ParseInt(args.Argv(4), givenStep)) givenStep = 1;
    // 64 bits: the distances and sums of 32-bit numbers must not overflow.
    std::int64_t step = givenStep;
    // The names fit the upward case only: low is the start and high the end, so low is the greater
    // one when counting down.
    std::int64_t low = start;
    std::int64_t high = end;
    // A step wider than the distance falls back to 1: from 1 to 3 the distance is 2, so a step of
    // 5 becomes 1.
    if (std::abs(high - low) < step) step = 1;

    std::int64_t next;
    if (high >= low) {
      next = current + step;
      // Both ends belong to the range, so wrapping moves by its size, high - low + 1: in 1 to 3, a
      // step of 1 from 3 gives 4, then 4 - 3 = 1.
      if (next > high) next -= high - low + 1;
    } else {
      next = current - step;
      if (next < high) next += low - high + 1;
    }
    Cvar::SetValue(args.Argv(1), Str::Format("%i", next));
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteCvarNames(prefix) : CompletionResult{};
  }
};

// The argument count, which includes the command name, picks the form: 3 for ++ and --, 4 for an
// operator applied to the cvar's own value, 6 for two given numbers. Each form either fills result
// or returns after a message, so the cvar is written only at the end of Run.
class MathCmd : public StaticCmd {
 public:
  MathCmd() : StaticCmd("math", BASE, "does math and sets the result to a variable") {}

  void Run(const Args& args) const override {
    if (args.Argc() < 3) {
      Usage(args);
      return;
    }
    const std::string& name = args.Argv(1);
    float result = 0.0f;
    switch (args.Argc()) {
      case 3: {
        const float current = Current(name);
        const std::string& op = args.Argv(2);
        if (op == "++") {
          result = current + 1.0f;
        } else if (op == "--") {
          result = current - 1.0f;
        } else {
          Usage(args);
          return;
        }
        break;
      }
      case 4: {
        float number = 0.0f;
        if (!ReadNumber(args.Argv(3), number)) return;
        if (!Apply(args, Current(name), args.Argv(2), number, result)) return;
        break;
      }
      case 6: {
        float a = 0.0f;
        float b = 0.0f;
        // Both operands are read before either outcome is tested, so two bad numbers give two
        // messages.
        bool readA = ReadNumber(args.Argv(3), a);
        bool readB = ReadNumber(args.Argv(5), b);
        if (!readA || !readB) return;
        if (!Apply(args, a, args.Argv(4), b, result)) return;
        break;
      }
      default:
        Usage(args);
        return;
    }
    // An infinite or undefined result would be written as text no number reader accepts back.
    if (!std::isfinite(result)) {
      Print("Error: The result is out of range!");
      return;
    }
    Cvar::SetValue(name, Str::Format("%g", result));
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteCvarNames(prefix) : CompletionResult{};
  }

 private:
  // The cvar's text as a number; text that is not one reads as 0. A value beyond the float range
  // (which a conversion could not hold) reads as infinite, so that its result is refused.
  static float Current(const std::string& name) {
    double value = std::strtod(Cvar::GetValue(name).c_str(), nullptr);
    // The negated comparison also catches NaN, which compares false with everything. Losing the
    // sign does not matter: infinity combined with a finite operand gives infinity or NaN, and Run
    // refuses both.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
      return std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
  }

  // Finite numbers within the float range only.
  bool ReadNumber(const std::string& text, float& number) const {
    if (Str::ToFloat(text, number) && std::isfinite(number)) return true;
    Print("Invalid number format: %s", text);
    return false;
  }

  bool Apply(const Args& args, float a, const std::string& op, float b, float& result) const {
    if (op == "+") {
      result = a + b;
    } else if (op == "-") {
      result = a - b;
    } else if (op == "*" || op == "\xc3\x97") {
      result = a * b;
    } else if (op == "/" || op == "\xc3\xb7") {
      // Only a zero divisor is caught here; a quotient too large for a float becomes infinite and
      // is refused by Run.
      if (b == 0.0f) {
        Print("Error: Cannot divide by 0!");
        return false;
      }
      result = a / b;
    } else {
      Usage(args);
      return false;
    }
    return true;
  }

  void Usage(const Args& args) const {
    PrintUsage(args, "<variableToSet> = <number> <operator> <number>", "");
    PrintUsage(args, "<variableToSet> <operator> <number>", "");
    PrintUsage(args, "<variableToSet> (++|--)", "");
    Print("valid operators: + - \xc3\x97 * \xc3\xb7 /");
  }
};

class ConcatCmd : public StaticCmd {
 public:
  ConcatCmd() : StaticCmd("concat", BASE, "concatenates variables") {}

  void Run(const Args& args) const override {
    if (args.Argc() < 3) {
      PrintUsage(args, "<variableToSet> <variable1> \xe2\x80\xa6 <variableN>",
                 "concatenates variable1 to variableN and sets the result to variableToSet");
      return;
    }
    // The text is complete before anything is written, so the target may also be a source: with a
    // = "x" and b = "y", "concat a a b" sets a to "xy". A name without a cvar adds nothing.
    std::string value;
    for (int i = 2; i < args.Argc(); ++i) value += Cvar::GetValue(args.Argv(i));
    Cvar::SetValue(args.Argv(1), value);
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum >= 1 ? CompleteCvarNames(prefix) : CompletionResult{};
  }
};

class RandomCmd : public StaticCmd {
 public:
  RandomCmd() : StaticCmd("random", BASE, "sets a variable to a random integer") {}

  void Run(const Args& args) const override {
    int min = 0;
    int max = 0;
    if (args.Argc() != 4 || !Str::ParseInt(args.Argv(2), min) ||
        !Str::ParseInt(args.Argv(3), max) || min >= max) {
      PrintUsage(args, "<variableToSet> <minNumber> <maxNumber>",
                 "sets a variable to a random integer between minNumber and maxNumber");
      return;
    }
    // 64 bits: the span of two 32-bit numbers need not fit in 32.
    std::int64_t span = std::int64_t(max) - min;
    // rand() is never negative and min < max makes span at least 1, so the result lies from min to
    // max - 1: for 1 and 7 the span is 6 and the values are 1 to 6.
    std::int64_t value = min + std::int64_t(std::rand()) % span;
    Cvar::SetValue(args.Argv(1), Str::Format("%d", value));
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteCvarNames(prefix) : CompletionResult{};
  }
};

const ToggleCmd toggleCmd;
const CycleCmd cycleCmd;
const MathCmd mathCmd;
const ConcatCmd concatCmd;
const RandomCmd randomCmd;

}  // namespace
}  // namespace Cmd

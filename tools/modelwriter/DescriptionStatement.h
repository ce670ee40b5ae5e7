// One statement of a description text: its words, read in order, with errors naming the line.
#pragma once

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

#include "ModelDescription.h"

namespace ModelWriter {

// Splits one line into words, dropping what follows '#', and hands them out left to right through
// one cursor that each read moves forward. Missing words, malformed numbers and leftovers end in a
// DescriptionError with the line number, so callers read without checking and finish with End.
class Statement {
 public:
  Statement(int number, const std::string& text) : number_(number) {
    std::istringstream words(text.substr(0, text.find('#')));
    for (std::string word; words >> word;) words_.push_back(word);
  }

  bool Empty() const { return words_.empty(); }
  std::size_t Left() const { return words_.size() - next_; }

  [[noreturn]] void Refuse(const std::string& what) const {
    throw DescriptionError("line " + std::to_string(number_) + ": " + what);
  }

  std::string Word() {
    if (next_ == words_.size()) Refuse("the statement ends too soon");
    return words_[next_++];
  }

  template <typename T>
  T Number() {
    const std::string word = Word();
    T value{};
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: '12x' stops early and is refused, as is '1.5' read as an
    // int.
    if (error != std::errc() || end != word.data() + word.size())
      Refuse("'" + word + "' is not a number");
    return value;
  }

  // Braces evaluate left to right, so the three numbers are taken in text order.
  Vec3 Point() { return {Number<float>(), Number<float>(), Number<float>()}; }

  void End() const {
    if (next_ != words_.size()) Refuse("unexpected '" + words_[next_] + "'");
  }

 private:
  int number_;
  std::vector<std::string> words_;
  std::size_t next_ = 0;
};

}  // namespace ModelWriter

// The command line of a conversion run in the test's own process, held as RunConversion takes it.
#pragma once

#include <string>
#include <vector>

namespace kleinweb::testing_support {

class ConversionArguments {
 public:
  // `parameters` without the program's name, which comes first.
  explicit ConversionArguments(std::vector<std::string> parameters) : words_{"kleinweb"} {
    words_.insert(words_.end(), parameters.begin(), parameters.end());
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  ConversionArguments(const ConversionArguments&) = delete;
  ConversionArguments& operator=(const ConversionArguments&) = delete;

  int Count() const { return static_cast<int>(words_.size()); }
  char** Values() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

}  // namespace kleinweb::testing_support

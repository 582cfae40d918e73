// Arguments held as a program's argument vector, the one form the run and the walk over the
// command line take, for the tests and the fuzz targets that hand them argument lists.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ruskod::test {

// The strings and, beside them, the pointers to them that an argument vector is: what
// run_program and parse_command_line are given in place of the program's argv after its name.
// Neither copied nor moved, since the pointers lead into the strings it holds.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string> arguments) : strings_(std::move(arguments)) {
    pointers_.reserve(strings_.size());
    for (std::string& argument : strings_) pointers_.push_back(argument.data());
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  // The arguments as the run takes the program's own; valid while this vector lives.
  operator std::span<char* const>() const { return pointers_; }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace ruskod::test

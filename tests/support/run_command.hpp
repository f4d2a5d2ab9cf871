#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace hvk::test {

// Runs a program to its end and returns its exit code; its standard output is read and dropped.
inline int run_command(const std::string& program, const std::vector<std::string>& args) {
  ChildProcess child(program, args);
  while (child.read_line(std::chrono::seconds(120))) {
  }
  return child.wait();
}

}  // namespace hvk::test

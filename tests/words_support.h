// What a words file's refused rows say, for the messages of own-words tests.
#pragma once

#include <string>

#include "dict/own_words.h"

namespace test {

// One line per problem: "row N: what".
inline std::string problems_of(const sorvika::WordsFile& w) {
  std::string all;
  for (const auto& p : w.problems) all += "row " + std::to_string(p.row) + ": " + p.what + "\n";
  return all;
}

}  // namespace test

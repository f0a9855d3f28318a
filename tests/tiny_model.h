// The tiny dictionary the test build compiles, loaded once per test program.
#pragma once

#include <filesystem>

#include "tag/mecab_model.h"

namespace test {

inline sorvika::MecabModel& tiny_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  return model;
}

// The same words with UniDic's field names, which own words need.
inline sorvika::MecabModel& words_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_WORDSDIC));
  return model;
}

// A small verb and adjective paradigm, for conjugating own words.
inline sorvika::MecabModel& conj_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_CONJDIC));
  return model;
}

}  // namespace test

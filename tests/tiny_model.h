// The tiny dictionary the test build compiles, loaded once per test program.
#pragma once

#include <filesystem>

#include "tag/mecab_model.h"

namespace test {

inline sorvika::MecabModel& tiny_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  return model;
}

}  // namespace test

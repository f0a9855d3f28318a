// What the own-words tests share: the refused rows' messages, and the
// stock UniDic they are tried on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "tag/mecab_model.h"
#include "test_support.h"

namespace test {

// One line per problem: "row N: what".
inline std::string problems_of(const sorvika::WordsFile& w) {
  std::string all;
  for (const auto& p : w.problems) all += "row " + std::to_string(p.row) + ": " + p.what + "\n";
  return all;
}

// The stock UniDic, loaded once per suite, and a folder of the test's own
// for its words files and their cache.
class StockUnidicTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = sorvika::load_unidic(sorvika::stock_unidic_candidates()).release();
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  inline static sorvika::MecabModel* model_ = nullptr;
  TempDir dir_;
};

}  // namespace test

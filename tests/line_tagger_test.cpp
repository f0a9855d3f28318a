// Line results, against a tiny dictionary with known feature strings and
// against the real UniDic.
#include "line_tagger.h"

#include <mecab.h>

#include <gtest/gtest.h>

#include "dictionary.h"
#include "mecab_model.h"

namespace {

const sorvika::Mode kSeg{};
sorvika::Mode tag(int depth) { return {false, depth}; }

sorvika::MecabModel& tiny_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  return model;
}

struct LineCase {
  const char* line;
  int depth;  // 0: segmentation
  const char* result;
};

class TinyDictionaryTest : public testing::TestWithParam<LineCase> {};

TEST_P(TinyDictionaryTest, GivesTheExactLineResult) {
  sorvika::LineTagger tagger(tiny_model());
  const auto& c = GetParam();
  EXPECT_EQ(tagger.result(c.line, c.depth == 0 ? kSeg : tag(c.depth)),
            c.result)
      << c.line << " at depth " << c.depth;
}

// Dictionary: A f1,f2,f3 | B g1 | C c1..c11 | D ,,x | E_F p_q,r s,t |
// G "a,b",c (quoted in the CSV) | Z z, costly | unknown words: unk,x
INSTANTIATE_TEST_SUITE_P(
    Features, TinyDictionaryTest,
    testing::Values(
        LineCase{"AB", 2, "A_f1_f2 B_g1"}, LineCase{"AB", 3, "A_f1_f2_f3 B_g1"},
        LineCase{"AB", 1, "A_f1 B_g1"},
        LineCase{"A", 9, "A_f1_f2_f3"},  // fewer than 9: all of them
        LineCase{"C", 9, "C_c1_c2_c3_c4_c5_c6_c7_c8_c9"},
        LineCase{"C", 4, "C_c1_c2_c3_c4"}, LineCase{"D", 1, "D_"},
        LineCase{"D", 2, "D__"}, LineCase{"D", 9, "D___x"},
        LineCase{"E_F", 2, "E_F_p_q_r s"}, LineCase{"E_F", 9, "E_F_p_q_r s_t"},
        // mecab-dict-index stores "a,b",c as a,b",c; the comma that was
        // inside the quotes still splits the field.
        LineCase{"G", 1, "G_a"}, LineCase{"G", 2, "G_a_b\""},
        LineCase{"G", 3, "G_a_b\"_c"}, LineCase{"Q", 9, "Q_unk_x"},
        LineCase{"Q", 1, "Q_unk"}, LineCase{"A B", 1, "A_f1 B_g1"},
        LineCase{"", 1, ""}, LineCase{"", 9, ""},
        LineCase{"AB", 0, "A B \n"}, LineCase{"E_FA", 0, "E_F A \n"},
        LineCase{"A B", 0, "A B \n"}, LineCase{"", 0, "\n"}));

TEST(AppendToken, SkipsSentenceStartAndEndByFirstField) {
  std::string out;
  EXPECT_FALSE(sorvika::append_token("", "BOS/EOS,*,*", 3, out));
  EXPECT_FALSE(sorvika::append_token("", "BOS/EOS", 1, out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(sorvika::append_token("x", "BOS/EOSX,a", 1, out));
  EXPECT_EQ(out, "x_BOS/EOSX");
}

TEST(LineTagger, AppendsSegmentationWithTheGivenLineEnd) {
  sorvika::LineTagger tagger(tiny_model());
  std::string out = "prefix|";
  tagger.append_result("AB", kSeg, out, "\r\n");
  EXPECT_EQ(out, "prefix|A B \r\n");
}

// With the real UniDic.
class UniDicTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = sorvika::load_unidic(sorvika::unidic_candidates()).release();
  }
  static void TearDownTestSuite() { delete model_; }
  static sorvika::MecabModel* model_;
};
sorvika::MecabModel* UniDicTest::model_ = nullptr;

TEST_F(UniDicTest, TagsSentencesAtDepthsOneFourAndNine) {
  sorvika::LineTagger tagger(*model_);
  EXPECT_EQ(tagger.result("猫が好きです。", tag(1)),
            "猫_名詞 が_助詞 好き_形状詞 です_助動詞 。_補助記号");
  EXPECT_EQ(tagger.result("猫が好きです。", tag(4)),
            "猫_名詞_普通名詞_一般_* が_助詞_格助詞_*_* "
            "好き_形状詞_一般_*_* です_助動詞_*_*_* 。_補助記号_句点_*_*");
  EXPECT_EQ(tagger.result("走った", tag(9)),
            "走っ_動詞_一般_*_*_五段-ラ行_連用形-促音便_ハシル_走る_走っ "
            "た_助動詞_*_*_*_助動詞-タ_終止形-一般_タ_た_た");
  EXPECT_EQ(tagger.result("猫が好きです。", kSeg), "猫 が 好き です 。 \n");
}

TEST_F(UniDicTest, UnknownWordKeepsItsSixFieldsAtDepthNine) {
  sorvika::LineTagger tagger(*model_);
  EXPECT_EQ(tagger.result("ヌポピャンヌポ", tag(9)),
            "ヌポピャンヌポ_名詞_普通名詞_一般_*_*_*");
  EXPECT_EQ(tagger.result("猫とヌポピャンヌポ", tag(9)),
            "猫_名詞_普通名詞_一般_*_*_*_ネコ_猫_猫 と_助詞_格助詞_*_*_*_*_ト_と_と "
            "ヌポピャンヌポ_名詞_普通名詞_一般_*_*_*");
}

TEST_F(UniDicTest, SegmentationIsByteForByteMeCabsWakatiOutput) {
  const std::string dicdir = model_->where();
  std::vector<std::string> args{"mecab", "-Owakati", "-r", dicdir + "/dicrc",
                                "-d", dicdir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  std::unique_ptr<MeCab::Tagger> mecab(
      MeCab::createTagger(static_cast<int>(argv.size()), argv.data()));
  ASSERT_TRUE(mecab) << MeCab::getLastError();
  sorvika::LineTagger tagger(*model_);
  for (const char* line :
       {"吾輩は猫である。名前はまだ無い。", "", "Ｄｅｂｉａｎ　は自由なＯＳです",
        "東京都 の 2026年12月15日、ABC-xyz 123.", "ｗｗｗｗ（笑）",
        "「こんにちは」と彼女は言った。"}) {
    EXPECT_EQ(tagger.result(line, kSeg), mecab->parse(line)) << line;
  }
}

}  // namespace

// Line results, against a tiny dictionary with known feature strings and
// against the real UniDic.
#include "tag/line_tagger.h"

#include <mecab.h>

#include <algorithm>
#include <memory>
#include <stop_token>

#include <gtest/gtest.h>

#include "dict/dic_compare.h"
#include "dict/dictionary.h"
#include "errors.h"
#include "tag/char_classes.h"
#include "tag/mecab_model.h"
#include "test_support.h"
#include "tiny_model.h"
#include "read/text_reader.h"

namespace {

const sorvika::Mode kSeg{};
sorvika::Mode tag(int depth) { return {false, depth}; }

using test::tiny_model;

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

// Long lines: where they are cut, and the result joined from the pieces.

struct CutCase {
  const char* what;
  std::string line;
  std::size_t bound;
  std::vector<std::size_t> cuts;
};

class CutPointsTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutPointsTest, CutsAtTheBestPlaceWithinTheBound) {
  const auto& c = GetParam();
  EXPECT_EQ(sorvika::cut_points(c.line, c.bound), c.cuts);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CutPointsTest,
    testing::Values(
        CutCase{"empty line", "", 1, {}},
        CutCase{"exactly the bound is one piece", "あいう", 9, {}},
        CutCase{"sentence end before a later comma", "AB。CD、EF", 11, {5}},
        CutCase{"the last of several sentence ends", "A。B。CDEF", 10, {8}},
        CutCase{"sentence end right at the bound", "a。b。cd", 8, {8}},
        CutCase{"closing quote stays with its sentence", "「はい。」と言った",
                20, {15}},
        CutCase{"several closers after an ASCII end", "a(b!)\"cdefgh", 8, {6}},
        CutCase{"full-width marks in a row", "すごい！？本当", 19, {15}},
        CutCase{"ellipsis", "ああ…いい", 13, {9}},
        CutCase{"half-width full stop", "ｱｲ｡ｳｴｵ", 10, {9}},
        CutCase{"a closer that does not fit starts the next piece",
                "ab。」", 6, {5}},
        CutCase{"a closer alone is no sentence end", "AB」CD、EF", 11, {10}},
        CutCase{"the last space or comma", "ABC、DEF GH", 11, {10}},
        CutCase{"ideographic space", "あい　うえお", 12, {9}},
        CutCase{"otherwise a character boundary", "あいうえお", 7, {6, 12}},
        CutCase{"four-byte characters", "𠮷野家", 5, {4, 7}},
        CutCase{"ASCII at the bound", "abcdefgh", 4, {4}},
        CutCase{"pieces in a row", "ab, cd, ef, gh", 5, {4, 8, 12}},
        CutCase{"a character longer than the bound stays whole", "あい", 2,
                {3}}),
    test::CaseName());

// UniDic's own character classes, from its char.bin.
const std::shared_ptr<const sorvika::CharClasses>& unidic_classes() {
  static const auto classes = std::make_shared<const sorvika::CharClasses>(
      sorvika::first_dictionary(sorvika::unidic_candidates()) / "char.bin");
  return classes;
}

// The classes the run cutter goes by are the dictionary's, as MeCab reads
// them: for UniDic, where a later line of char.def makes 々 a symbol, and
// for the tiny dictionary, which knows only DEFAULT and SPACE.
struct ClassCase {
  const char* what;
  char32_t c;
  std::vector<std::string> unidic;
  std::vector<std::string> tiny;
};

class CharClassesTest : public testing::TestWithParam<ClassCase> {};

TEST_P(CharClassesTest, AreTheDictionarysOwn) {
  const auto& c = GetParam();
  const auto& unidic = *unidic_classes();
  EXPECT_EQ(unidic.names(unidic.of(c.c)), c.unidic);
  const auto& tiny = *tiny_model().char_classes();
  EXPECT_EQ(tiny.names(tiny.of(c.c)), c.tiny);
}

const std::vector<std::string> kDefault{"DEFAULT"};

INSTANTIATE_TEST_SUITE_P(
    Characters, CharClassesTest,
    testing::Values(
        ClassCase{"iteration mark", U'々', {"SYMBOL"}, kDefault},
        ClassCase{"full stop", U'。', {"SYMBOL"}, kDefault},
        ClassCase{"kanji zero", U'〇', {"SYMBOL", "KANJINUMERIC"}, kDefault},
        ClassCase{"kanji one", U'一', {"KANJI", "KANJINUMERIC"}, kDefault},
        ClassCase{"kanji", U'漢', {"KANJI"}, kDefault},
        ClassCase{"hiragana iteration mark", U'ゞ', {"HIRAGANA"}, kDefault},
        ClassCase{"long mark", U'ー', {"KATAKANA"}, kDefault},
        ClassCase{"half-width katakana", U'ｱ', {"KATAKANA"}, kDefault},
        ClassCase{"latin letter", U'a', {"ALPHA"}, kDefault},
        ClassCase{"full-width letter", U'Ａ', {"ALPHA"}, kDefault},
        ClassCase{"greek letter", U'α', {"GREEK"}, kDefault},
        ClassCase{"full-width digit", U'１', {"NUMERIC"}, kDefault},
        ClassCase{"space", U' ', {"SPACE"}, {"SPACE"}},
        ClassCase{"ideographic space", U'\u3000', {"SYMBOL"}, {"SPACE"}},
        ClassCase{"past the BMP, as U+0000", U'😀', {"DEFAULT"}, kDefault}),
    test::CaseName());

// Long same-class runs: cut every `run_chars` characters, and nowhere else
// (by UniDic's classes).
struct RunCase {
  const char* what;
  std::string line;
  std::size_t run_chars;
  std::vector<std::size_t> cuts;
};

class RunCutPointsTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunCutPointsTest, CutsOnlyRunsLongerThanTheBound) {
  const auto& c = GetParam();
  EXPECT_EQ(sorvika::run_cut_points(c.line, c.run_chars, *unidic_classes()), c.cuts);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RunCutPointsTest,
    testing::Values(
        RunCase{"empty line", "", 4, {}},
        RunCase{"a run of exactly the bound", "abcd", 4, {}},
        RunCase{"one past the bound", "abcde", 4, {4}},
        RunCase{"every bound characters", "abcdefghij", 3, {3, 6, 9}},
        RunCase{"white space ends a run", "abcd abcd\tabcd", 4, {}},
        RunCase{"letters then digits are two runs", "abcd1234", 4, {}},
        RunCase{"a long run of digits", "1234567", 3, {3, 6}},
        RunCase{"full-width letters join the ASCII ones", "abＡＢc", 4, {8}},
        RunCase{"katakana counted in characters", "アイウエオ", 4, {12}},
        RunCase{"the long mark is katakana", "アーーーー", 2, {6, 12}},
        RunCase{"hiragana after katakana starts a run", "アイウえおか", 3, {}},
        RunCase{"an ideographic space is a symbol", "！　！　！", 4, {12}},
        // 〇 is both a symbol and a kanji numeral: it chains the two.
        RunCase{"〇 chains symbols and kanji", "！〇一二", 3, {9}},
        RunCase{"emoji are one class", "😀😀😀", 2, {8}},
        RunCase{"々 chains with symbols", "。々。々。", 4, {12}},
        RunCase{"々 is no kanji", "漢字々々", 2, {}},
        RunCase{"greek letters are not latin ones", "abαβ", 2, {}},
        RunCase{"ordinary text", "吾輩は猫である。名前はまだ無い。ＡＢＣ123", 3, {}}),
    test::CaseName());

TEST(PieceCutter, CutsRunsAndThenEachStretchBySize) {
  // Runs over 4 characters, then pieces of at most 6 bytes between them.
  const sorvika::PieceCutter cutter(6, 4, unidic_classes());
  EXPECT_EQ(cutter.cuts("abcdefgh"), (std::vector<std::size_t>{4}));
  EXPECT_EQ(cutter.cuts("ab cd, ef gh"), (std::vector<std::size_t>{6}));
  EXPECT_EQ(cutter.cuts("a, b, cdefghij"),
            (std::vector<std::size_t>{6, 10}));
  // A line within both bounds is one piece.
  EXPECT_EQ(cutter.cuts("ab cd"), (std::vector<std::size_t>{}));
}

// On the tiny dictionary every character is of one class and groups into
// one unknown word: a long run comes out as words of at most the bound.
struct RunPieceCase {
  const char* what;
  std::string line;
  std::size_t run_chars;
  int depth;  // 0: segmentation
  std::string result;
};

class RunPiecesTest : public testing::TestWithParam<RunPieceCase> {};

TEST_P(RunPiecesTest, CutLongRunsAlone) {
  const auto& c = GetParam();
  sorvika::LineTagger tagger(tiny_model(), sorvika::kMaxPieceBytes,
                             c.run_chars);
  EXPECT_EQ(tagger.result(c.line, c.depth == 0 ? kSeg : tag(c.depth)),
            c.result);
}

INSTANTIATE_TEST_SUITE_P(
    TinyDictionary, RunPiecesTest,
    testing::Values(
        RunPieceCase{"a run within the bound is one word", "QQQQ", 4, 1,
                     "QQQQ_unk"},
        RunPieceCase{"the same run unbounded", "QQQQQQQQQQ", 100, 1,
                     "QQQQQQQQQQ_unk"},
        RunPieceCase{"a longer run is cut", "QQQQQQQQQQ", 4, 1,
                     "QQQQ_unk QQQQ_unk QQ_unk"},
        RunPieceCase{"cut in segmentation", "QQQQQQQQQQ", 4, 0,
                     "QQQQ QQQQ QQ \n"},
        RunPieceCase{"runs below the bound are untouched", "QQQ QQQ QQQ", 4, 1,
                     "QQQ_unk QQQ_unk QQQ_unk"},
        RunPieceCase{"only the long run is cut", "QQ QQQQQQ QQ", 4, 1,
                     "QQ_unk QQQQ_unk QQ_unk QQ_unk"}),
    test::CaseName());

struct PieceCase {
  const char* what;
  std::string line;
  std::size_t bound;
  int depth;  // 0: segmentation
  std::string result;
};

class PiecesTest : public testing::TestWithParam<PieceCase> {};

TEST_P(PiecesTest, JoinPiecesIntoOneLineResult) {
  const auto& c = GetParam();
  sorvika::LineTagger tagger(tiny_model(), c.bound);
  EXPECT_EQ(tagger.result(c.line, c.depth == 0 ? kSeg : tag(c.depth)),
            c.result);
}

// The same line held in a buffer of exactly its size: MeCab used to read
// on past a piece that ends in white space, to a NUL that is not there
// (the sanitized run reports the read).
TEST_P(PiecesTest, ReadNothingPastTheLine) {
  const auto& c = GetParam();
  std::unique_ptr<char[]> exact(new char[c.line.size()]);
  std::copy(c.line.begin(), c.line.end(), exact.get());
  sorvika::LineTagger tagger(tiny_model(), c.bound);
  EXPECT_EQ(tagger.result(std::string_view(exact.get(), c.line.size()),
                          c.depth == 0 ? kSeg : tag(c.depth)),
            c.result);
}

INSTANTIATE_TEST_SUITE_P(
    TinyDictionary, PiecesTest,
    testing::Values(
        PieceCase{"segmentation ends once", "AB AB AB", 3, 0, "A B A B A B \n"},
        PieceCase{"tagging joins with one space", "AB AB AB", 3, 1,
                  "A_f1 B_g1 A_f1 B_g1 A_f1 B_g1"},
        PieceCase{"pieces of spaces alone add nothing", "A      B", 2, 1,
                  "A_f1 B_g1"},
        PieceCase{"pieces of spaces alone in segmentation", "A      B", 2, 0,
                  "A B \n"},
        PieceCase{"no space before the first token", "   AB", 2, 2,
                  "A_f1_f2 B_g1"},
        PieceCase{"no space after the last token", "AB   ", 2, 2,
                  "A_f1_f2 B_g1"},
        PieceCase{"a line of spaces alone", "      ", 2, 0, "\n"},
        PieceCase{"exactly the bound", "AB", 2, 0, "A B \n"},
        // MeCab reads on past a piece ending in white space, into the
        // next piece: it must see only the piece.
        PieceCase{"a piece ending in a space, segmentation", "A BC", 2, 0,
                  "A B C \n"},
        PieceCase{"a piece ending in a space, tagging", "A BC", 2, 1,
                  "A_f1 B_g1 C_c1"},
        PieceCase{"a piece ending in an ideographic space", "猫　AB", 6, 1,
                  "猫_noun A_f1 B_g1"}),
    test::CaseName());

TEST(LineTagger, PiecesKeepALineWithinWhatMeCabCanAnalyse) {
  // Z costs 30000: some 72,000 of them overflow MeCab's path cost, as a
  // line of about a megabyte does with UniDic.
  const std::string line(80000, 'Z');
  std::string expected;
  for (std::size_t i = 0; i < line.size(); ++i) expected += "Z ";
  expected += "\r\n";
  sorvika::LineTagger in_pieces(tiny_model(), 40000);
  std::string out;
  in_pieces.append_result(line, kSeg, out, "\r\n");
  EXPECT_TRUE(out == expected) << "a result of " << out.size() << " bytes";

#ifndef _WIN32  // there MeCab's 32-bit path costs wrap instead of failing
  sorvika::LineTagger whole(tiny_model(), line.size(), line.size());
  try {
    whole.result(line, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::AnalysisError& e) {
    EXPECT_EQ(std::string(e.what()), "too long sentence.");
  }
#endif
}

TEST(LineTagger, AStopEndsALineBeforeItsNextPiece) {
  std::stop_source stop;
  sorvika::LineTagger tagger(tiny_model(), 2);
  tagger.watch(stop.get_token());
  EXPECT_EQ(tagger.result("AB AB", tag(1)), "A_f1 B_g1 A_f1 B_g1");
  stop.request_stop();
  EXPECT_THROW(tagger.result("AB AB", tag(1)), sorvika::Stopped);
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
  for (const std::string line :
       {"吾輩は猫である。名前はまだ無い。", "", "Ｄｅｂｉａｎ　は自由なＯＳです",
        "東京都 の 2026年12月15日、ABC-xyz 123.", "ｗｗｗｗ（笑）",
        "「こんにちは」と彼女は言った。"}) {
    EXPECT_EQ(tagger.result(line, kSeg), mecab->parse(line.c_str())) << line;
    // A line of exactly the piece size is still analysed whole.
    sorvika::LineTagger at_bound(*model_, line.size());
    EXPECT_EQ(at_bound.result(line, kSeg), mecab->parse(line.c_str())) << line;
  }
}

// Cutting long runs must leave real text as MeCab gives it whole: varied
// Japanese (news, technical, spoken, classical, numbers, symbols, loan
// words, "ｗｗｗｗ") comes out byte for byte as without any run bound, and
// runs only just past the bound are cut.
TEST_F(UniDicTest, RunBoundLeavesOrdinaryTextUnchanged) {
  sorvika::LineTagger bounded(*model_);
  sorvika::LineTagger unbounded(*model_, sorvika::kMaxPieceBytes,
                                sorvika::kMaxPieceBytes);
  std::string all;
  sorvika::for_each_raw_line(sorvika::kCheckSample, [&](std::string_view line) {
    EXPECT_TRUE(
        sorvika::run_cut_points(line, sorvika::kMaxRunChars, *model_->char_classes()).empty())
        << line;
    for (const sorvika::Mode& mode : {kSeg, tag(1), tag(9)}) {
      EXPECT_EQ(bounded.result(line, mode), unbounded.result(line, mode))
          << line;
    }
    all += line;
  });
  // The whole sample as one line, cut by size alone.
  EXPECT_EQ(bounded.result(all, tag(9)), unbounded.result(all, tag(9)));

  const std::string at_bound(sorvika::kMaxRunChars, 'w');
  EXPECT_EQ(bounded.result(at_bound, tag(9)), unbounded.result(at_bound, tag(9)));
  const std::string past = at_bound + "w";
  EXPECT_EQ(sorvika::run_cut_points(past, sorvika::kMaxRunChars, *model_->char_classes()),
            (std::vector<std::size_t>{sorvika::kMaxRunChars}));
}

// A line of "。々" is one run of symbols to MeCab, so it is cut like any
// other long run.
TEST_F(UniDicTest, IterationMarksAmongSymbolsAreCutAsARun) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "。々";
  const sorvika::PieceCutter cutter(sorvika::kMaxPieceBytes, sorvika::kMaxRunChars,
                                    model_->char_classes());
  EXPECT_EQ(cutter.cuts(line), (std::vector<std::size_t>{768, 1536}));
}

TEST_F(UniDicTest, AMegabyteLineIsTaggedInPiecesCutAtSentenceEnds) {
  const std::string sentences =
      "「吾輩は猫である」と彼は言った。名前はまだ無い！"
      "どこで生れたかとんと見当がつかぬ？"
      "何でも薄暗いじめじめした所で"
      "ニャーニャー泣いていた事だけは記憶している。";
  std::string line;
  std::size_t repeats = 0;
  for (; line.size() < (1u << 20); ++repeats) line += sentences;

  const auto cuts = sorvika::cut_points(line, sorvika::kMaxPieceBytes);
  ASSERT_GE(cuts.size(), 4u);
  std::size_t start = 0;
  for (const std::size_t cut : cuts) {
    EXPECT_LE(cut - start, sorvika::kMaxPieceBytes);
    const std::string_view before = std::string_view(line).substr(0, cut);
    EXPECT_TRUE(before.ends_with("。") || before.ends_with("！") ||
                before.ends_with("？") || before.ends_with("」"))
        << "cut at " << cut;
    start = cut;
  }

  // Cut at sentence ends, the line gives what its sentences give one by one.
  sorvika::LineTagger tagger(*model_);
  std::string segmented = tagger.result(sentences, kSeg);
  segmented.pop_back();  // its line feed
  const std::string tagged = tagger.result(sentences, tag(4));
  std::string want_segmented;
  std::string want_tagged;
  for (std::size_t i = 0; i < repeats; ++i) {
    want_segmented += segmented;
    if (i > 0) want_tagged += ' ';
    want_tagged += tagged;
  }
  want_segmented += "\r\n";

  std::string out;
  tagger.append_result(line, kSeg, out, "\r\n");
  EXPECT_EQ(out.find_first_of("\r\n"), out.size() - 2);
  EXPECT_TRUE(out == want_segmented)
      << "a result of " << out.size() << " bytes";
  out.clear();
  tagger.append_result(line, tag(4), out, "\r\n");
  EXPECT_EQ(out.find("  "), std::string::npos);
  EXPECT_TRUE(out == want_tagged) << "a result of " << out.size() << " bytes";
}

}  // namespace

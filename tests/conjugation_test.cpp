// Own words that conjugate: a new verb or adjective in every form of the
// word it is like, tagged as that word is with its stem swapped. Exact
// entries and outputs on a tiny paradigm, then the real UniDic.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dict/conjugation.h"
#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "run/status.h"
#include "tag/line_tagger.h"
#include "tag/modes.h"
#include "test_support.h"
#include "words_support.h"
#include "tiny_model.h"

namespace {

using test::problems_of;
using test::replaced;

// ---- a tiny paradigm: 走る's seven forms, 熱い's four and its bare stem ----

const std::string kTinyWords = "ポチる,走る,ポチル,\nエモい,熱い,エモイ,エモ語\n";

// One entry for each of like's forms, with that form's context IDs and
// fields; the stem swapped in orth and kana, the row's base form, lemma
// and reading in orthBase, lemma and kanaBase. Neither the noun 走り, nor
// 走者 (past the stem, not kana), nor the bare stem 熱 is a form.
TEST(ConjugationTiny, EntriesAreLikesFormsWithTheStemSwapped) {
  auto w = sorvika::parse_words(kTinyWords, "w.csv");
  const std::string source = sorvika::dictionary_source(test::conj_model(), w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  EXPECT_EQ(w.forms, 11u);
  EXPECT_EQ(source,
            "ポチっ,2,2,-32768,動詞,一般,五段-ラ行,連用形-促音便,ポチる,ポチっ,ポチる,ポチッ,ポチル\n"
            "ポチら,3,3,-32768,動詞,一般,五段-ラ行,未然形-一般,ポチる,ポチら,ポチる,ポチラ,ポチル\n"
            "ポチり,4,4,-32768,動詞,一般,五段-ラ行,連用形-一般,ポチる,ポチり,ポチる,ポチリ,ポチル\n"
            "ポチる,1,1,-32768,動詞,一般,五段-ラ行,終止形-一般,ポチる,ポチる,ポチる,ポチル,ポチル\n"
            "ポチれ,5,5,-32768,動詞,一般,五段-ラ行,仮定形-一般,ポチる,ポチれ,ポチる,ポチレ,ポチル\n"
            "ポチれ,6,6,-32768,動詞,一般,五段-ラ行,命令形,ポチる,ポチれ,ポチる,ポチレ,ポチル\n"
            "ポチろ,7,7,-32768,動詞,一般,五段-ラ行,意志推量形,ポチる,ポチろ,ポチる,ポチロ,ポチル\n"
            "エモい,8,8,-32768,形容詞,一般,形容詞,終止形-一般,エモ語,エモい,エモい,エモイ,エモイ\n"
            "エモかっ,9,9,-32768,形容詞,一般,形容詞,連用形-促音便,エモ語,エモかっ,エモい,エモカッ,エモイ\n"
            "エモく,10,10,-32768,形容詞,一般,形容詞,連用形-一般,エモ語,エモく,エモい,エモク,エモイ\n"
            "エモけれ,11,11,-32768,形容詞,一般,形容詞,仮定形-一般,エモ語,エモけれ,エモい,エモケレ,エモイ\n");
}

// Every form is one token with its own fields: the homograph ポチれ is the
// 仮定形 before ば and the 命令形 at the end, as 走れ is. The bare stem エモ
// stays an unknown word, and lines without the words are as without them.
TEST(ConjugationTiny, EveryFormIsOneTokenWithItsFields) {
  test::TempDir dir;
  const auto prepared = sorvika::prepare_words(test::conj_model(),
                                               dir.write("w.csv", kTinyWords), dir / "cache");
  EXPECT_EQ(prepared.count, 2u);
  EXPECT_EQ(prepared.forms, 11u);
  sorvika::LineTagger own(*prepared.model);
  const std::string line = "ポチるポチったポチらないポチりますポチればポチろうポチれ";
  EXPECT_EQ(own.result(line, *sorvika::parse_mode("seg")),
            "ポチる ポチっ た ポチら ない ポチり ます ポチれ ば ポチろ う ポチれ \n");
  EXPECT_EQ(own.result(line, *sorvika::parse_mode("tag9")),
            "ポチる_動詞_一般_五段-ラ行_終止形-一般_ポチる_ポチる_ポチる_ポチル_ポチル "
            "ポチっ_動詞_一般_五段-ラ行_連用形-促音便_ポチる_ポチっ_ポチる_ポチッ_ポチル "
            "た_助動詞_*_助動詞-タ_終止形-一般_た_た_た_タ_タ "
            "ポチら_動詞_一般_五段-ラ行_未然形-一般_ポチる_ポチら_ポチる_ポチラ_ポチル "
            "ない_助動詞_*_助動詞-ナイ_終止形-一般_ない_ない_ない_ナイ_ナイ "
            "ポチり_動詞_一般_五段-ラ行_連用形-一般_ポチる_ポチり_ポチる_ポチリ_ポチル "
            "ます_助動詞_*_助動詞-マス_終止形-一般_ます_ます_ます_マス_マス "
            "ポチれ_動詞_一般_五段-ラ行_仮定形-一般_ポチる_ポチれ_ポチる_ポチレ_ポチル "
            "ば_助詞_接続助詞_*_*_ば_ば_ば_バ_バ "
            "ポチろ_動詞_一般_五段-ラ行_意志推量形_ポチる_ポチろ_ポチる_ポチロ_ポチル "
            "う_助動詞_*_助動詞-ウ_終止形-一般_う_う_う_ウ_ウ "
            "ポチれ_動詞_一般_五段-ラ行_命令形_ポチる_ポチれ_ポチる_ポチレ_ポチル");
  const std::string adjective = "エモいエモかったエモくないエモければエモ";
  EXPECT_EQ(own.result(adjective, *sorvika::parse_mode("seg")),
            "エモい エモかっ た エモく ない エモけれ ば エモ \n");
  EXPECT_EQ(own.result(adjective, *sorvika::parse_mode("tag6")),
            "エモい_形容詞_一般_形容詞_終止形-一般_エモ語_エモい "
            "エモかっ_形容詞_一般_形容詞_連用形-促音便_エモ語_エモかっ "
            "た_助動詞_*_助動詞-タ_終止形-一般_た_た "
            "エモく_形容詞_一般_形容詞_連用形-一般_エモ語_エモく "
            "ない_助動詞_*_助動詞-ナイ_終止形-一般_ない_ない "
            "エモけれ_形容詞_一般_形容詞_仮定形-一般_エモ語_エモけれ "
            "ば_助詞_接続助詞_*_*_ば_ば "
            "エモ_unk_*_*_*_*_*");
  sorvika::LineTagger plain(test::conj_model());
  for (const char* m : {"seg", "tag9"}) {
    const sorvika::Mode mode = *sorvika::parse_mode(m);
    const std::string without = "走れば熱かった走者の走り";
    EXPECT_EQ(own.result(without, mode), plain.result(without, mode)) << m;
  }
}

// ---- the real UniDic ----

class ConjugationUnidic : public test::StockUnidicTest {};

const std::string kWords =
    "surface,like,reading,lemma\n"
    "ポチる,走る,ポチル,\n"
    "エモい,熱い,エモイ,\n"
    "ゾルヴィカ,東京,ゾルヴィカ,\n";

// Each sentence of like's, and what the same sentence with the new word is:
// like's tokens with the stem swapped in the written and the reading
// fields, the lemma's too.
TEST_F(ConjugationUnidic, EveryFormIsTaggedAsLikesWithTheStemSwapped) {
  const auto prepared =
      sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), dir_ / "cache");
  EXPECT_EQ(prepared.count, 3u);
  EXPECT_GT(prepared.forms, 30u);  // UniDic's 五段-ラ行 and 形容詞 paradigms, and one
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  struct Case {
    std::string like_line;
    std::vector<std::pair<std::string, std::string>> swaps;
  };
  const std::vector<std::pair<std::string, std::string>> verb = {{"走", "ポチ"}, {"ハシ", "ポチ"}};
  const std::vector<std::pair<std::string, std::string>> adjective = {{"熱", "エモ"},
                                                                       {"アツ", "エモ"}};
  const std::vector<Case> cases = {
      {"走った。", verb},          {"走らない。", verb},      {"走れば速い。", verb},
      {"走ろう。", verb},          {"走ります。", verb},      {"走って帰る。", verb},
      {"毎日走る人", verb},        {"走れ！", verb},          {"走りましょう", verb},
      {"熱かった。", adjective},   {"熱くて眠い。", adjective}, {"熱ければ", adjective},
      {"熱くない。", adjective},   {"熱い湯", adjective},     {"熱かろう", adjective},
  };
  for (const char* m : {"seg", "tag6", "tag9"}) {
    const sorvika::Mode mode = *sorvika::parse_mode(m);
    for (const auto& c : cases) {
      const std::string line = replaced(c.like_line, {c.swaps.front()});
      EXPECT_EQ(own.result(line, mode), replaced(plain.result(c.like_line, mode), c.swaps))
          << m << " " << line;
    }
  }
}

TEST_F(ConjugationUnidic, FormsCarryTheirConjugationFormAndTheNewLemma) {
  const auto prepared =
      sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), dir_ / "cache");
  sorvika::LineTagger own(*prepared.model);
  const sorvika::Mode tag9 = *sorvika::parse_mode("tag9");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ポチった", "ポチっ_動詞_一般_*_*_五段-ラ行_連用形-促音便_ポチル_ポチる_ポチっ"},
      {"ポチらない", "ポチら_動詞_一般_*_*_五段-ラ行_未然形-一般_ポチル_ポチる_ポチら"},
      {"ポチれば", "ポチれ_動詞_一般_*_*_五段-ラ行_仮定形-一般_ポチル_ポチる_ポチれ"},
      {"ポチろう", "ポチろう_動詞_一般_*_*_五段-ラ行_意志推量形_ポチル_ポチる_ポチろう"},
      {"エモかった", "エモかっ_形容詞_一般_*_*_形容詞_連用形-促音便_エモイ_エモい_エモかっ"},
      {"エモくて", "エモく_形容詞_一般_*_*_形容詞_連用形-一般_エモイ_エモい_エモく"},
  };
  for (const auto& [line, token] : cases) {
    const std::string out = own.result(line, tag9);
    EXPECT_EQ(out.substr(0, out.find(' ')), token) << out;
  }
}

TEST_F(ConjugationUnidic, Tag6OutputIsExact) {
  const auto prepared =
      sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), dir_ / "cache");
  sorvika::LineTagger own(*prepared.model);
  EXPECT_EQ(own.result("昨日ポチったのはエモくない。", *sorvika::parse_mode("tag6")),
            "昨日_名詞_普通名詞_副詞可能_*_*_* "
            "ポチっ_動詞_一般_*_*_五段-ラ行_連用形-促音便 "
            "た_助動詞_*_*_*_助動詞-タ_連体形-一般 "
            "の_助詞_準体助詞_*_*_*_* "
            "は_助詞_係助詞_*_*_*_* "
            "エモく_形容詞_一般_*_*_形容詞_連用形-一般 "
            "ない_形容詞_非自立可能_*_*_形容詞_終止形-一般 "
            "。_補助記号_句点_*_*_*_*");
}

TEST_F(ConjugationUnidic, LinesWithoutTheWordsAreTaggedAsWithoutTheFile) {
  const auto prepared =
      sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), dir_ / "cache");
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  for (const char* line : {"毎日走って、熱いお茶を飲んだ。", "走らなければ熱くならない。",
                           "ポチとエモの話"}) {
    for (const char* m : {"seg", "tag9"}) {
      const sorvika::Mode mode = *sorvika::parse_mode(m);
      EXPECT_EQ(own.result(line, mode), plain.result(line, mode)) << m << " " << line;
    }
  }
}

TEST_F(ConjugationUnidic, ALikeThatDoesNotConjugateGivesOneForm) {
  auto w = sorvika::parse_words("ゾルヴィカ,東京,ゾルヴィカ\nにゃんこ,猫\n", "w.csv");
  const std::string source = sorvika::dictionary_source(*model_, w);
  EXPECT_TRUE(w.problems.empty()) << problems_of(w);
  EXPECT_EQ(w.forms, 2u);
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 2);
}

TEST_F(ConjugationUnidic, RowsThatCannotTakeLikesFormsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ポチく,走る",
       "row 1: the surface \"ポチく\" does not end as the like word's base form \"走る\" "
       "ends (in \"る\" after a stem), so it cannot take \"走る\"'s forms\n"},
      {"る,走る",
       "row 1: the surface \"る\" does not end as the like word's base form \"走る\" "
       "ends (in \"る\" after a stem), so it cannot take \"走る\"'s forms\n"},
      {"エモい,熱い,エモ",
       "row 1: the reading \"エモ\" does not end as the like word's reading \"アツイ\" "
       "ends (in \"イ\" after a stem)\n"},
      {"ポチる,走る,ル",
       "row 1: the reading \"ル\" does not end as the like word's reading \"ハシル\" "
       "ends (in \"ル\" after a stem)\n"},
  };
  for (const auto& [row, expected] : cases) {
    auto w = sorvika::parse_words(row + "\n", "w.csv");
    sorvika::dictionary_source(*model_, w);
    EXPECT_EQ(problems_of(w), expected) << row;
  }
  // Each form repeats the cells; one that would not fit names the row and
  // the form, and nothing of the row is kept.
  std::string stem;
  for (int i = 0; i < 300; ++i) stem += "ポ";
  std::string reading_stem = stem;
  auto w = sorvika::parse_words("ゾルヴィカ,東京\n" + stem + "る,走る," + reading_stem + "ル\n",
                                "w.csv");
  const std::string source = sorvika::dictionary_source(*model_, w);
  ASSERT_EQ(w.problems.size(), 1u);
  EXPECT_EQ(w.problems[0].row, 2u);
  EXPECT_NE(w.problems[0].what.find("the dictionary entry made from this row for its form"),
            std::string::npos)
      << w.problems[0].what;
  EXPECT_EQ(source.find("ポポ"), std::string::npos);
  EXPECT_EQ(w.forms, 1u);
}

// Reading the forms from sys.dic is kept beside the compiled words, by
// the rows and the dictionary; an edit reads them again.
TEST_F(ConjugationUnidic, ExpandedFormsAreKeptAndUsedUntilAnEdit) {
  const auto cache = dir_ / "cache";
  const auto file = dir_.write("w.csv", kWords);
  const auto first = sorvika::prepare_words(*model_, file, cache);
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    if (entry.path().extension() == ".src") kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  // What is kept is what is used: one form written there is all there is.
  test::write_bytes(kept[0], "1 0\nポチる,14676,2060,-32768,動詞,一般,*,*,五段-ラ行,終止形-一般,"
                             "ポチル,ポチる,ポチる,ポチル,ポチる,ポチル,和,*,*,*,*,*,*,用,"
                             "ポチル,ポチル,ポチル,ポチル,*,*,*,*,*\n");
  const auto again = sorvika::prepare_words(*model_, file, cache);
  EXPECT_EQ(again.forms, 1u);
  sorvika::LineTagger own(*again.model);
  EXPECT_EQ(own.result("ポチる", *sorvika::parse_mode("seg")), "ポチる \n");
  sorvika::LineTagger plain(*model_);
  const sorvika::Mode tag9 = *sorvika::parse_mode("tag9");
  EXPECT_EQ(own.result("ポチった", tag9), plain.result("ポチった", tag9));
  // An edited file is expanded again.
  const auto edited = sorvika::prepare_words(*model_, dir_.write("w.csv", kWords + "ググる,走る\n"), cache);
  EXPECT_EQ(edited.forms, first.forms + 19);  // 走る has 19 forms in UniDic 3.1
}

TEST(OwnWordsStatus, SaysTheFormsWhenConjugatingWordsMadeMore) {
  EXPECT_EQ(sorvika::own_words_status(2), "Own words used: 2.");
  EXPECT_EQ(sorvika::own_words_status(2, 2), "Own words used: 2.");
  EXPECT_EQ(sorvika::own_words_status(12, 186), "Own words used: 12 (186 forms).");
}

}  // namespace

// The user's own words: reading the words file, the entries made from the
// `like` word, the cost that keeps each word whole, and the compiled cache.
#include <gtest/gtest.h>

#include <mecab.h>

#include <map>
#include <memory>
#include <thread>

#include "dict/dictionary.h"
#include "tag/line_tagger.h"
#include "tag/modes.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

using sorvika::parse_words;

std::string problems_of(const sorvika::WordsFile& w) {
  std::string all;
  for (const auto& p : w.problems) all += "row " + std::to_string(p.row) + ": " + p.what + "\n";
  return all;
}

// ---- the file's format ----

TEST(WordsFile, ReadsRowsThroughBomQuotesAndEitherLineEnd) {
  const std::string bytes = test::kBom +
                            "surface,like,reading,lemma\r\n"
                            "超伝導磁石,磁石,チョウデンドウジシャク,\r\n"
                            "\r\n"
                            "# a comment, with a comma\n"
                            ",,,\n"
                            "\"ゾル\"\"ヴィカ\",\"東京\"\n"
                            "  ぷに語 , 英語 ,,ぷに\n"
                            "\"改行\",\"英\n語\"\n"
                            "最後,猫";
  const auto w = parse_words(bytes, "w.csv");
  ASSERT_EQ(w.words.size(), 4u) << problems_of(w);
  // A double quote in a surface is refused, so row 6 is a problem.
  EXPECT_EQ(problems_of(w),
            "row 6: the surface \"ゾル\"ヴィカ\" holds a comma or a double quote, which "
            "MeCab cannot hold in a word\n");
  EXPECT_EQ(w.words[0].row, 2u);
  EXPECT_EQ(w.words[0].surface, "超伝導磁石");
  EXPECT_EQ(w.words[0].reading, "チョウデンドウジシャク");
  EXPECT_EQ(w.words[0].lemma, "");
  // Spaces around unquoted cells are not part of them.
  EXPECT_EQ(w.words[1].surface, "ぷに語");
  EXPECT_EQ(w.words[1].like, "英語");
  EXPECT_EQ(w.words[1].lemma, "ぷに");
  EXPECT_EQ(w.words[2].like, "英\n語");
  // A quoted line break makes the record span two lines of the file.
  EXPECT_EQ(w.words[3].row, 10u);
  EXPECT_EQ(w.words[3].surface, "最後");
}

TEST(WordsFile, HeaderIsOnlyTheFirstRow) {
  const auto w = parse_words("猫,犬\nsurface,犬\n", "w.csv");
  ASSERT_EQ(w.words.size(), 2u) << problems_of(w);
  EXPECT_EQ(w.words[1].surface, "surface");
}

TEST(WordsFile, DuplicateSurfaceKeepsTheFirstRowAndSaysSo) {
  const auto w = parse_words("猫語,英語\n犬語,英語\n猫語,日本語,ネコゴ\n", "w.csv");
  ASSERT_EQ(w.words.size(), 2u);
  EXPECT_EQ(w.words[0].like, "英語");
  ASSERT_EQ(w.notes.size(), 1u);
  EXPECT_EQ(w.notes[0], "w.csv row 3: \"猫語\" is also on row 1; row 1 is used.");
}

struct BadCase {
  const char* what;
  std::string bytes;
  std::string expected;  // every problem, one per line
};

class BadWordsFile : public testing::TestWithParam<BadCase> {};

TEST_P(BadWordsFile, NamesEveryBadRowAndWhy) {
  const auto w = parse_words(GetParam().bytes, "w.csv");
  EXPECT_EQ(problems_of(w), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadWordsFile,
    testing::Values(
        BadCase{"empty surface", "猫,犬\n,犬\n", "row 2: the surface is empty\n"},
        BadCase{"surface with a space", "ab cd,犬\n",
                "row 1: the surface \"ab cd\" holds white space or a control character, "
                "which MeCab cannot hold in a word\n"},
        BadCase{"surface with an ideographic space", "ab\xE3\x80\x80" "cd,犬\n",
                "row 1: the surface \"ab\xE3\x80\x80" "cd\" holds white space or a control "
                "character, which MeCab cannot hold in a word\n"},
        BadCase{"surface with a comma", "\"a,b\",犬\n",
                "row 1: the surface \"a,b\" holds a comma or a double quote, which MeCab "
                "cannot hold in a word\n"},
        BadCase{"empty like", "猫語,\n猫語2\n",
                "row 1: the like word is empty\nrow 2: the like word is empty\n"},
        BadCase{"reading in hiragana", "猫語,英語,ねこご\n",
                "row 1: the reading \"ねこご\" is not katakana\n"},
        BadCase{"reading with a space", "猫語,英語,ネコ ゴ\n",
                "row 1: the reading \"ネコ ゴ\" is not katakana\n"},
        BadCase{"lemma with a comma", "猫語,英語,,\"a,b\"\n",
                "row 1: the lemma \"a,b\" holds a comma or a double quote, which MeCab "
                "cannot hold in a word\n"},
        BadCase{"too many cells", "猫語,英語,ネコゴ,猫語,余り\n",
                "row 1: the row has 5 cells; it takes at most 4 (surface, like, reading, "
                "lemma)\n"},
        BadCase{"not UTF-8", "猫語,英語\n\x94\x4c,\x89\x70\x8c\xea\n",
                "row 2: this is not UTF-8 text (byte 15 of the file). Save the file as "
                "UTF-8 (in Excel: CSV UTF-8)\n"},
        BadCase{"unclosed quote", "猫語,英語\n\"猫,犬\n",
                "row 2: a quoted cell is not closed before the end of the file\n"},
        BadCase{"text after a closing quote", "\"猫\"語,英語\n",
                "row 1: text follows a closing double quote in the same cell\n"},
        BadCase{"stray quote", "猫\"語,英語\n",
                "row 1: a double quote stands inside a cell that does not start with "
                "one\n"},
        BadCase{"overlong surface", std::string(1001, 'a') + ",犬\n",
                "row 1: the surface is longer than 1000 bytes\n"},
        BadCase{"several bad rows at once",
                "surface,like\n,犬\n良い,犬\nab c,犬\n良い2,犬,ひら\n",
                "row 2: the surface is empty\nrow 4: the surface \"ab c\" holds white space "
                "or a control character, which MeCab cannot hold in a word\nrow 5: the "
                "reading \"ひら\" is not katakana\n"}),
    test::CaseName());

TEST(WordsFile, MessageListsRowsInOrderUpToALimit) {
  std::string bytes;
  for (int i = 0; i < 60; ++i) bytes += ",犬\n";
  auto w = parse_words(bytes, "\"w.csv\"");
  try {
    sorvika::throw_if_bad(w);
    FAIL() << "no error";
  } catch (const sorvika::WordsFileError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("The words file \"w.csv\" has 60 problems, so nothing was tagged:\n"
                      "  row 1: the surface is empty.\n  row 2:",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find("row 50: "), std::string::npos);
    EXPECT_EQ(m.find("row 51: "), std::string::npos);
    EXPECT_NE(m.find("… and 10 more."), std::string::npos);
  }
}

// ---- entries on the tiny test dictionary ----

TEST(OwnWordEntry, TakesLikesIdsAndFieldsAndReplacesTheNamedOnes) {
  sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  auto w = parse_words("QQ,A,キュー\nRR,D,,アール\n", "w.csv");
  const std::string source = sorvika::dictionary_source(model, w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  // The tiny dictionary names no fields, so UniDic's order applies, and
  // the entry is filled out to UniDic's 29 fields; the like word's empty
  // fields stay empty.
  EXPECT_EQ(source,
            "QQ,0,0,-32768,f1,f2,f3,*,*,*,キュー,QQ,QQ,キュー,QQ,キュー,*,*,*,*,*,*,*,*,"
            "キュー,キュー,キュー,キュー,*,*,*,*,*\n"
            "RR,0,0,-32768,,,x,*,*,*,*,アール,RR,*,RR,*,*,*,*,*,*,*,*,*,*,*,*,*,*,"
            "*,*,*,*\n");
}

TEST(OwnWordEntry, RefusesALikeThatIsNotOneKnownWord) {
  sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  auto w = parse_words("X1,AB\nX2,ん\nX3,A\n", "w.csv");
  sorvika::dictionary_source(model, w);
  EXPECT_EQ(problems_of(w),
            "row 1: the like word \"AB\" is not one word of the dictionary: it splits "
            "as A / B. Give one word of the same kind\n"
            "row 2: the like word \"ん\" is not a word the dictionary knows. Give a "
            "known word of the same kind\n");
}

// ---- the real UniDic ----

class OwnWordsUnidic : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    model_ = sorvika::load_unidic(sorvika::stock_unidic_candidates()).release();
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  static sorvika::MecabModel* model_;
  test::TempDir dir_;
};
sorvika::MecabModel* OwnWordsUnidic::model_ = nullptr;

const std::string kWords =
    "surface,like,reading,lemma\n"
    "超伝導磁石,磁石,チョウデンドウジシャク,\n"
    "ゾルヴィカ,東京,ゾルヴィカ,\n"
    "赤羽根タケル,田中,アカバネタケル,\n"
    "ぷにぷに語,英語,,ぷに語\n"
    "ABCラボ,会社,エービーシーラボ,\n"
    "にゃんこ,猫,ニャンコ,猫\n";

TEST_F(OwnWordsUnidic, EveryOccurrenceIsOneTokenWithLikesPosAndItsOwnLemmaAndReading) {
  const auto file = dir_.write("w.csv", kWords);
  const auto prepared = sorvika::prepare_words(*model_, file, dir_ / "cache");
  EXPECT_EQ(prepared.count, 6u);
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  const sorvika::Mode tag9 = *sorvika::parse_mode("tag9");
  // What each word must come out as at 标注9: like's part of speech and
  // conjugation fields, then the reading, the lemma and the surface.
  struct Expected {
    std::string surface, like, reading, lemma;
  };
  const std::vector<Expected> words = {
      {"超伝導磁石", "磁石", "チョウデンドウジシャク", "超伝導磁石"},
      {"ゾルヴィカ", "東京", "ゾルヴィカ", "ゾルヴィカ"},
      {"赤羽根タケル", "田中", "アカバネタケル", "赤羽根タケル"},
      {"ぷにぷに語", "英語", "*", "ぷに語"},
      {"ABCラボ", "会社", "エービーシーラボ", "ABCラボ"},
      {"にゃんこ", "猫", "ニャンコ", "猫"},
  };
  const std::vector<std::string> frames = {
      "{}", "{}を使う。", "新しい{}", "これは{}です。", "「{}」と言った。", "{}{}",
      "カタカナの{}カタカナ", "漢字{}漢字", "ABC{}XYZ", "123{}456", "ねこ{}ねこ",
      "{}は{}ではない。", "あの{}について", "超{}磁石"};
  for (const auto& w : words) {
    const std::string pos = [&] {
      // like's own fields before lForm, as the plain dictionary gives them.
      std::string r = plain.result(w.like, tag9);
      r.pop_back();  // the line end
      std::size_t at = w.like.size();
      for (int i = 0; i < 6; ++i) at = r.find('_', at + 1);
      return r.substr(w.like.size(), at - w.like.size());
    }();
    const std::string token =
        w.surface + pos + "_" + w.reading + "_" + w.lemma + "_" + w.surface;
    for (const auto& frame : frames) {
      std::string line;
      std::size_t expected = 0;
      for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame.compare(i, 2, "{}") == 0) {
          line += w.surface;
          ++expected;
          ++i;
        } else {
          line += frame[i];
        }
      }
      const std::string out = own.result(line, tag9);
      std::size_t found = 0;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= out.size(); ++i) {
        if (i == out.size() || out[i] == ' ' || out[i] == '\n') {
          found += out.compare(start, i - start, token) == 0 ? 1 : 0;
          start = i + 1;
        }
      }
      EXPECT_EQ(found, expected) << line << "\n" << out;
    }
  }
}

TEST_F(OwnWordsUnidic, LinesWithoutTheWordsAreTaggedAsWithoutTheFile) {
  const auto file = dir_.write("w.csv", kWords);
  const auto prepared = sorvika::prepare_words(*model_, file, dir_ / "cache");
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  const std::vector<std::string> lines = {
      "吾輩は猫である。名前はまだ無い。",
      "東京の磁石は英語で話す会社の田中さん。",
      "超伝導の磁石とABCの研究所",
      "カタカナ語やアルファベットabc、数字123も混ぜる。",
      "",
      "　全角の空白と\t타브"};
  for (const char* m : {"seg", "tag1", "tag9"}) {
    const sorvika::Mode mode = *sorvika::parse_mode(m);
    for (const auto& line : lines) {
      EXPECT_EQ(own.result(line, mode), plain.result(line, mode)) << m << " " << line;
    }
  }
}

// The fields of a feature string, a quoted field (which may hold commas)
// taken whole.
std::vector<std::string> csv_fields(const std::string& feature) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : feature) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST_F(OwnWordsUnidic, EntryKeepsLikesOtherFieldsAndIds) {
  auto w = parse_words("ABCラボ,会社,エービーシーラボ\n", "w.csv");
  std::string source = sorvika::dictionary_source(*model_, w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  ASSERT_EQ(source.back(), '\n');
  source.pop_back();

  std::unique_ptr<MeCab::Tagger> tagger(model_->get().createTagger());
  const MeCab::Node* like = tagger->parseToNode("会社")->next;
  const std::vector<std::string> like_fields = csv_fields(like->feature);
  const std::vector<std::string> head = csv_fields(source);
  ASSERT_GT(head.size(), 4u);
  EXPECT_EQ(head[0], "ABCラボ");
  EXPECT_EQ(head[1], std::to_string(like->lcAttr));
  EXPECT_EQ(head[2], std::to_string(like->rcAttr));
  EXPECT_EQ(head[3], "-32768");
  const std::vector<std::string> fields(head.begin() + 4, head.end());
  ASSERT_EQ(fields.size(), 29u);
  ASSERT_EQ(like_fields.size(), 29u);
  const std::string reading = "エービーシーラボ";
  // UniDic's order: lForm 6, lemma 7, orth 8, pron 9, orthBase 10,
  // pronBase 11, kana..formBase 20-23, lid 27, lemma_id 28.
  const std::map<std::size_t, std::string> replaced = {
      {6, reading},  {7, "ABCラボ"}, {8, "ABCラボ"}, {9, reading},   {10, "ABCラボ"},
      {11, reading}, {20, reading},  {21, reading},  {22, reading}, {23, reading},
      {27, "*"},     {28, "*"}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto it = replaced.find(i);
    EXPECT_EQ(fields[i], it != replaced.end() ? it->second : like_fields[i]) << "field " << i;
  }
}

TEST_F(OwnWordsUnidic, LikeMessageShowsHowTheDictionarySplitsIt) {
  auto w = parse_words("新語,超伝導磁石\n", "w.csv");
  sorvika::dictionary_source(*model_, w);
  EXPECT_EQ(problems_of(w),
            "row 1: the like word \"超伝導磁石\" is not one word of the dictionary: it "
            "splits as 超 / 伝導 / 磁石. Give one word of the same kind\n");
}

TEST_F(OwnWordsUnidic, CompiledWordsAreCachedAndAnEditRebuildsThem) {
  const auto cache = dir_ / "cache";
  const auto file = dir_.write("w.csv", kWords);
  auto first = sorvika::prepare_words(*model_, file, cache);
  const auto made = std::filesystem::last_write_time(first.dictionary);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto again = sorvika::prepare_words(*model_, file, cache);
  EXPECT_EQ(again.dictionary, first.dictionary);
  EXPECT_EQ(std::filesystem::last_write_time(again.dictionary), made);

  dir_.write("w.csv", kWords + "猫ラボ,会社\n");
  const auto edited = sorvika::prepare_words(*model_, file, cache);
  EXPECT_NE(edited.dictionary, first.dictionary);
  sorvika::LineTagger own(*edited.model);
  EXPECT_EQ(own.result("猫ラボ", *sorvika::parse_mode("seg")), "猫ラボ \n");

  // A damaged cached file is compiled again rather than failing the run.
  // (Windows cannot write a file that a loaded model still maps.)
  const std::filesystem::path compiled = first.dictionary;
  first.model.reset();
  again.model.reset();
  test::write_bytes(compiled, "not a dictionary");
  const auto repaired = sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), cache);
  EXPECT_EQ(repaired.dictionary, compiled);
  sorvika::LineTagger fixed(*repaired.model);
  EXPECT_EQ(fixed.result("超伝導磁石", *sorvika::parse_mode("seg")), "超伝導磁石 \n");
  // What a killed compile left is cleared by the next one.
  std::filesystem::create_directory(cache / ".sorvika-words-12345");
  test::write_bytes(cache / ".sorvika-words-12345" / "words.csv", "half");
  sorvika::prepare_words(*model_, file, cache);
  // Nothing but the compiled files is left.
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    EXPECT_EQ(entry.path().extension(), ".dic") << entry.path();
  }
}

}  // namespace

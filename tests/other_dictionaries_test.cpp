// The ten modes and the columns with the dictionaries other than UniDic
// that Debian installs: every output equals what the mecab command gives
// with the same dictionary, joined as a run joins it.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "tag/line_tagger.h"
#include "tag/modes.h"
#include "test_support.h"
#include "words_support.h"

namespace {

using test::problems_of;
using test::replaced;
using test::Swaps;

namespace fs = std::filesystem;

const std::string kLines[] = {"猫が好きだ。", "", "東京都に行った。", "ABC 123の本を読んでいる"};

std::string text_of_lines() {
  std::string text;
  for (const auto& line : kLines) text += line + "\n";
  return text;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What `mecab -d DIR ARGS` prints for one line.
std::string mecab(const fs::path& dic, const std::string& args, const std::string& line) {
  test::TempDir dir;
  const fs::path in = dir.write("in.txt", line + "\n");
  const fs::path out = dir / "out.txt";
  const int status = test::run_command(
      "mecab -d " + test::shell_quote(sorvika::path_to_utf8(dic)) + " " + args + " " +
      test::shell_quote(sorvika::path_to_utf8(in)) + " -o " +
      test::shell_quote(sorvika::path_to_utf8(out)));
  if (status != 0) throw std::runtime_error("mecab failed");
  return test::read_bytes(out);
}

// The output a run writes at depth `depth` (0: segmentation), made from
// mecab's own output.
std::string expected_output(const fs::path& dic, int depth) {
  std::string text;
  bool first = true;
  for (const auto& line : kLines) {
    if (!first) text += ' ';
    first = false;
    if (depth == 0) {
      text += mecab(dic, "-Owakati", line);
      continue;
    }
    std::istringstream nodes(mecab(dic, "", line));
    std::string node;
    std::string result;
    while (std::getline(nodes, node) && node != "EOS") {
      const auto tab = node.find('\t');
      std::string token = node.substr(0, tab);
      std::istringstream fields(node.substr(tab + 1));
      std::string field;
      for (int n = 0; n < depth && std::getline(fields, field, ','); ++n) token += "_" + field;
      if (!result.empty()) result += ' ';
      result += token;
    }
    text += result;
  }
  return test::kBom + crlf(text + "\n");
}

struct Tagged {
  int status;
  std::string output;
};

Tagged sorvika_tag(const fs::path& dic, const std::string& args) {
  test::TempDir dir;
  dir.write("a.txt", text_of_lines());
  const int status = test::run_command(
      test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir " +
      test::shell_quote(sorvika::path_to_utf8(dic)) + " " + args + " " +
      test::shell_quote(dir.utf8() + "/a.txt") + " 2>/dev/null");
  const bool csv = args.find("table") != std::string::npos;
  const fs::path out = dir / (csv ? "a_TAG.csv" : "a_TAG.txt");
  return {status, fs::exists(out) ? test::read_bytes(out) : std::string()};
}

class OtherDictionaryTest : public testing::TestWithParam<const char*> {
 protected:
  fs::path dic() const { return fs::path("/var/lib/mecab/dic") / GetParam(); }
};

TEST_P(OtherDictionaryTest, ModesEqualMecabsOwnOutput) {
  ASSERT_TRUE(fs::exists(dic() / "sys.dic")) << "scripts/setup installs " << dic();
  for (const auto& [mode, depth] : {std::pair{"seg", 0}, {"tag4", 4}, {"tag9", 9}}) {
    const Tagged run = sorvika_tag(dic(), mode);
    EXPECT_EQ(run.status, 0) << mode;
    EXPECT_EQ(run.output, expected_output(dic(), depth)) << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, OtherDictionaryTest,
                         testing::Values("ipadic-utf8", "juman-utf8"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The columns take the names of each layout: lemma and kana where the
// layout keeps them, pos its own part-of-speech fields.
TEST(OtherDictionaries, TableColumnsFollowTheLayout) {
  struct Case {
    const char* dic;
    std::string table;
  };
  const Case cases[] = {
      {"ipadic-utf8",
       "surface,lemma,pos,kana\r\n猫,猫,名詞-一般,ネコ\r\nが,が,助詞-格助詞-一般,ガ\r\n"
       "好き,好き,名詞-形容動詞語幹,スキ\r\n"},
      {"juman-utf8",
       "surface,lemma,pos,kana\r\n猫,猫,名詞-普通名詞,ねこ\r\nが,が,助詞-格助詞,が\r\n"
       "好き,好きだ,形容詞,すき\r\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.write("a.txt", "猫が好き\n");
    const int status = test::run_command(
        test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir /var/lib/mecab/dic/" + c.dic +
        " --layout table --columns surface,lemma,pos,kana " +
        test::shell_quote(dir.utf8() + "/a.txt") + " 2>/dev/null");
    EXPECT_EQ(status, 0) << c.dic;
    EXPECT_EQ(test::read_bytes(dir / "a_TAG.csv"), test::kBom + c.table) << c.dic;
  }
}

// Own words place their lemma and reading by the layout's names: IPADIC
// keeps both readings in katakana, JUMANDIC its one reading in hiragana,
// and the like word's representative spelling is not carried over.
// A like spelled as several words (IPADIC's lone する reads as 擦る) takes
// the one meant, says so with the others, and takes another when the row
// names it; a name no entry has is refused with the entries there are.
TEST(OtherDictionaries, ALikeWithHomographsTakesTheOneMeantAndSaysTheOthers) {
  struct Case {
    const char* dic;
    std::string row;
    std::string line, tagged;  // at 标注1
    std::string note;          // after "Row 1 (バズする): "
  };
  const Case cases[] = {
      {"ipadic-utf8", "バズする,する\n", "バズした", "バズし_動詞 た_助動詞",
       "like \"する\" was taken as 動詞 サ変・スル, lemma する. It could also be 動詞 "
       "五段・ラ行, lemma する: to take another, write it as する[五段・ラ行]."},
      // Named, and only one entry has the name: nothing more to say.
      {"ipadic-utf8", "バズする,する[五段]\n", "バズすった", "バズすっ_動詞 た_助動詞", ""},
      {"juman-utf8", "バズする,する\n", "バズした", "バズした_動詞",
       "like \"する\" was taken as 動詞 サ変動詞, lemma する. It could also be 接尾辞 "
       "サ変動詞, lemma する; 動詞 子音動詞ラ行, lemma する: to take another, write it as "
       "する[接尾辞]."},
      {"unidic", "バズする,為る\n", "バズすれば", "バズすれ_動詞 ば_助詞",
       "like \"為る\" was taken as 動詞 サ行変格, lemma 為る. It could also be 動詞 五段-ラ行, "
       "lemma 成る: to take another, write it as 為る[五段-ラ行]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dic) + " " + c.row);
    const auto model = sorvika::load_dictionary(fs::path("/var/lib/mecab/dic") / c.dic);
    auto words = sorvika::parse_words(c.row, "w.csv");
    sorvika::dictionary_source(*model, words);
    ASSERT_TRUE(words.problems.empty()) << words.problems.front().what;
    EXPECT_EQ(words.notes, c.note.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{"Row 1 (バズする): " + c.note});
    test::TempDir dir;
    const auto prepared =
        sorvika::prepare_words(*model, dir.write("w.csv", c.row), dir / "cache");
    sorvika::LineTagger tagger(*prepared.model);
    EXPECT_EQ(tagger.result(c.line, *sorvika::parse_mode("tag1")), c.tagged);
  }
  const auto model = sorvika::load_dictionary("/var/lib/mecab/dic/ipadic-utf8");
  auto words = sorvika::parse_words("バズする,する[一段]\nバズる,する[]\n", "w.csv");
  sorvika::dictionary_source(*model, words);
  ASSERT_EQ(words.problems.size(), 2u);
  EXPECT_EQ(words.problems[0].what,
            "the like word \"する\" has no entry with \"一段\" in its fields. Its entries: "
            "動詞 サ変・スル, lemma する; 動詞 五段・ラ行, lemma する");
  EXPECT_EQ(words.problems[1].what,
            "the like word \"する[]\" names no entry: write a part of one of its fields "
            "between [ and ], such as する[五段]");
}

TEST(OtherDictionaries, OwnWordsTakeTheirLemmaAndReadingInTheLayoutsFields) {
  struct Case {
    const char* dic;
    std::string features;  // of the entry, after the like word's IDs and the cost
    std::string table;
  };
  const Case cases[] = {
      {"ipadic-utf8",
       "名詞,一般,*,*,*,*,超電導磁石,チョウデンドウジシャク,チョウデンドウジシャク",
       "surface,lemma,pos,kana\r\n超伝導磁石,超電導磁石,名詞-一般,チョウデンドウジシャク\r\n"
       "が,が,助詞-格助詞-一般,ガ\r\n"},
      {"juman-utf8", "名詞,普通名詞,*,*,超電導磁石,ちょうでんどうじしゃく,*",
       "surface,lemma,pos,kana\r\n超伝導磁石,超電導磁石,名詞-普通名詞,ちょうでんどうじしゃく\r\n"
       "が,が,助詞-格助詞,が\r\n"},
  };
  const std::string row = "超伝導磁石,磁石,チョウデンドウジシャク,超電導磁石\n";
  for (const Case& c : cases) {
    const fs::path dic = fs::path("/var/lib/mecab/dic") / c.dic;
    const auto model = sorvika::load_dictionary(dic);
    auto words = sorvika::parse_words(row, "w.csv");
    const std::string source = sorvika::dictionary_source(*model, words);
    ASSERT_TRUE(words.problems.empty()) << c.dic;
    // surface,left,right,cost,features
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) at = source.find(',', at) + 1;
    EXPECT_EQ(source.substr(at), c.features + "\n") << c.dic;

    test::TempDir dir;
    const test::ScopedCacheHome cache(dir.utf8() + "/cache");
    dir.write("a.txt", "超伝導磁石が\n");
    const auto file = dir.write("w.csv", row);
    const int status = test::run_command(
        test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir " + sorvika::path_to_utf8(dic) +
        " --words " + test::shell_quote(sorvika::path_to_utf8(file)) +
        " --layout table --columns surface,lemma,pos,kana " +
        test::shell_quote(dir.utf8() + "/a.txt") + " 2>/dev/null");
    EXPECT_EQ(status, 0) << c.dic;
    EXPECT_EQ(test::read_bytes(dir / "a_TAG.csv"), test::kBom + c.table) << c.dic;
  }
}

// ---- own words that conjugate, with these layouts' conjugation fields ----

const std::string kConjugatingWords =
    "surface,like,reading,lemma\n"
    "ポチる,走る,ポチル,\n"
    "エモい,熱い,エモイ,\n"
    "ゾルヴィカ,東京,ゾルヴィカ,\n";

struct ConjugatingCase {
  const char* dic;
  const char* deep;       // the deepest mode that holds no field naming like itself
  Swaps verb, adjective;  // like's stem and reading stem, and the new word's
  std::size_t forms;      // 走る's, 熱い's and 東京's entries, bare stems left out
};

class OtherDictionaryConjugation : public testing::TestWithParam<ConjugatingCase> {
 protected:
  static fs::path dic(const ConjugatingCase& c) { return fs::path("/var/lib/mecab/dic") / c.dic; }
};

// Each sentence of like's, and the same sentence with the new word: like's
// tokens with the stem swapped in the written and the reading fields, the
// base form's too.
TEST_P(OtherDictionaryConjugation, EveryFormIsTaggedAsLikesWithTheStemSwapped) {
  const ConjugatingCase& c = GetParam();
  const auto model = sorvika::load_dictionary(dic(c));
  test::TempDir dir;
  const auto prepared =
      sorvika::prepare_words(*model, dir.write("w.csv", kConjugatingWords), dir / "cache");
  EXPECT_EQ(prepared.count, 3u);
  EXPECT_EQ(prepared.forms, c.forms);
  sorvika::LineTagger plain(*model);
  sorvika::LineTagger own(*prepared.model);
  const std::vector<std::pair<std::string, const Swaps*>> sentences = {
      {"走った。", &c.verb},        {"走らない。", &c.verb},      {"走れば速い。", &c.verb},
      {"走ろう。", &c.verb},        {"走ります。", &c.verb},      {"走って帰る。", &c.verb},
      {"毎日走る人", &c.verb},      {"走ったり", &c.verb},        {"走ったろう", &c.verb},
      {"熱かった。", &c.adjective}, {"熱くて眠い。", &c.adjective}, {"熱ければ", &c.adjective},
      {"熱くない。", &c.adjective}, {"熱い湯", &c.adjective},     {"熱かったろう", &c.adjective},
  };
  for (const char* m : {"seg", c.deep}) {
    const sorvika::Mode mode = *sorvika::parse_mode(m);
    for (const auto& [like_line, swaps] : sentences) {
      const std::string line = replaced(like_line, {swaps->front()});
      EXPECT_EQ(own.result(line, mode), replaced(plain.result(like_line, mode), *swaps))
          << c.dic << " " << m << " " << line;
    }
  }
  // Lines without the words are tagged as without the file.
  for (const char* line : {"毎日走って、熱いお茶を飲んだ。", "走らなければ熱くならない。",
                           "ポチとエモの話"}) {
    for (const char* m : {"seg", "tag9"}) {
      const sorvika::Mode mode = *sorvika::parse_mode(m);
      EXPECT_EQ(own.result(line, mode), plain.result(line, mode)) << c.dic << " " << m << " " << line;
    }
  }
}

// The reading is checked against like's in katakana whatever the layout
// keeps, and the adjective's bare stem is not made a word.
TEST_P(OtherDictionaryConjugation, ReadingsAreCheckedInKatakanaAndTheBareStemIsLeftOut) {
  const ConjugatingCase& c = GetParam();
  const auto model = sorvika::load_dictionary(dic(c));
  auto bad = sorvika::parse_words("エモい,熱い,エモ\n", "w.csv");
  sorvika::dictionary_source(*model, bad);
  EXPECT_EQ(problems_of(bad),
            "row 1: the reading \"エモ\" does not end as the like word's reading \"アツイ\" "
            "ends (in \"イ\" after a stem)\n")
      << c.dic;

  test::TempDir dir;
  const auto prepared = sorvika::prepare_words(
      *model, dir.write("w.csv", "エモい,熱い,エモイ\n"), dir / "cache");
  sorvika::LineTagger plain(*model);
  sorvika::LineTagger own(*prepared.model);
  const sorvika::Mode tag9 = *sorvika::parse_mode("tag9");
  EXPECT_EQ(own.result("エモがる", tag9), plain.result("エモがる", tag9)) << c.dic;
}

// JUMANDIC has two する, apart only in the representative spelling that own
// words do not carry: each form is one entry all the same.
TEST(OtherDictionaries, LikesHomographsGiveEachFormOnce) {
  const auto model = sorvika::load_dictionary(fs::path("/var/lib/mecab/dic/juman-utf8"));
  auto w = sorvika::parse_words("ポチする,する,ポチスル\n", "w.csv");
  const std::string source = sorvika::dictionary_source(*model, w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  std::vector<std::string> entries;
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  EXPECT_EQ(w.forms, entries.size());
  EXPECT_EQ(entries.size(), 19u);  // さ, し (two cForms), した, ..., する, すれば, せ, せよ
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end());
  for (const std::string& e : entries) EXPECT_EQ(e.rfind("ポチ", 0), 0u) << e;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, OtherDictionaryConjugation,
    testing::Values(
        // IPADIC: kana and pron in katakana; every field but the lemma kept.
        ConjugatingCase{"ipadic-utf8", "tag9", {{"走", "ポチ"}, {"ハシ", "ポチ"}},
                        {{"熱", "エモ"}, {"アツ", "エモ"}}, 10 + 14 + 1},
        // JUMANDIC: its one reading in hiragana; its seventh field names
        // like's representative spelling, which own words do not carry.
        ConjugatingCase{"juman-utf8", "tag6", {{"走", "ポチ"}, {"はし", "ぽち"}},
                        {{"熱", "エモ"}, {"あつ", "えも"}}, 16 + 21 + 1}),
    [](const auto& info) {
      std::string name = info.param.dic;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

}  // namespace

#endif

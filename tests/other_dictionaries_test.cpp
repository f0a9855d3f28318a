// The ten modes and the columns with the dictionaries other than UniDic
// that Debian installs: every output equals what the mecab command gives
// with the same dictionary, joined as a run joins it.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sstream>
#include <string>
#include <vector>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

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

}  // namespace

#endif

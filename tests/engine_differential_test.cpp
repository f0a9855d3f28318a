// Our engine against MeCab's own analysis, word for word: surface, place,
// feature and unknown-ness of every word of every line, over real text,
// generated lines of every character class, each dictionary Debian ships,
// own words, and lines whose path costs reach MeCab's overflow.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "errors.h"
#include "tag/engine_choice.h"
#include "tag/line_tagger.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A word as a run hands it on, printed for a readable difference.
class Words : public sorvika::WordSink {
 public:
  void word(std::string_view surface, const char* feature, std::size_t offset,
            bool unknown) override {
    text << offset << '\t' << surface << '\t' << feature << (unknown ? "\t?" : "") << '\n';
  }
  std::ostringstream text;
};

std::unique_ptr<sorvika::LineTagger> tagger_of(const sorvika::MecabModel& model,
                                               sorvika::EngineChoice choice,
                                               std::size_t piece_bytes = sorvika::kMaxPieceBytes,
                                               std::size_t run_chars = sorvika::kMaxRunChars) {
  const sorvika::EngineChoice before = sorvika::engine_choice();
  sorvika::set_engine_choice(choice);
  auto tagger = std::make_unique<sorvika::LineTagger>(model, piece_bytes, run_chars);
  sorvika::set_engine_choice(before);
  return tagger;
}

// The words of `line`, or the failure's message.
std::string analysis(sorvika::LineTagger& tagger, const std::string& line) {
  Words words;
  try {
    tagger.for_each_word(line, words);
  } catch (const sorvika::AnalysisError& e) {
    return std::string("AnalysisError: ") + e.what();
  }
  return words.text.str();
}

// Compares every line and reports the first few that differ.
void expect_same_analyses(const sorvika::MecabModel& model, const std::vector<std::string>& lines,
                          std::size_t piece_bytes = sorvika::kMaxPieceBytes,
                          std::size_t run_chars = sorvika::kMaxRunChars) {
  ASSERT_NE(model.engine(), nullptr) << model.engine_note();
  const auto ours = tagger_of(model, sorvika::EngineChoice::ours, piece_bytes, run_chars);
  const auto mecab = tagger_of(model, sorvika::EngineChoice::mecab, piece_bytes, run_chars);
  int differences = 0;
  for (std::size_t i = 0; i < lines.size() && differences < 3; ++i) {
    const std::string expected = analysis(*mecab, lines[i]);
    const std::string got = analysis(*ours, lines[i]);
    if (got != expected) {
      ++differences;
      ADD_FAILURE() << "line " << i + 1 << ": " << lines[i].substr(0, 300) << "\nMeCab:\n"
                    << expected.substr(0, 3000) << "ours:\n" << got.substr(0, 3000);
    }
  }
}

std::vector<std::string> debian_reference_lines() {
  const char* file = "/usr/share/debian-reference/debian-reference.ja.txt.gz";
  gzFile in = gzopen(file, "rb");
  if (in == nullptr) return {};
  std::string text;
  char buffer[1 << 16];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Lines mixing every class MeCab's char.def tells apart, with long runs of
// one class and white space of every kind, from a fixed seed.
std::vector<std::string> generated_lines(std::size_t count) {
  static const std::vector<std::vector<std::string>> classes = {
      {"日", "本", "語", "東", "京", "都", "猫", "走", "食", "見", "学", "校", "大", "人", "々", "〆"},
      {"あ", "い", "う", "か", "が", "の", "を", "ん", "っ", "ゃ", "ー", "ゝ"},
      {"ア", "イ", "カ", "ガ", "ヲ", "ン", "ッ", "ャ", "ー", "ヴ", "ヶ", "ヽ"},
      {"ｱ", "ｲ", "ｶ", "ﾞ", "ﾟ", "ｰ", "ｯ", "ｮ"},
      {"a", "b", "Z", "x", "Ａ", "ｂ", "é", "ß", "Ω", "я"},
      {"0", "1", "9", "０", "３", "一", "二", "十", "百", "万", "①", "Ⅳ"},
      {"。", "、", "！", "？", "「", "」", "（", "）", "・", "…", "〜", "%", "&", "@", "#", "$",
       "*", "+", "-", "=", "/", "\\", ":", ";", "<", ">", "[", "]", "{", "}", "|", "~", "^", "_",
       "`", "'", "\"", ".", ","},
      {" ", "\t", "\u3000", "\u00a0", "\u2003"},
      {"😀", "𠮷", "\uffff", "\ufffd", "\u200b", "\u0301", "\x7f", "\x01"},
  };
  std::mt19937 random(20270104);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t chunks = 1 + pick(30);
    for (std::size_t c = 0; c < chunks; ++c) {
      const auto& cls = classes[pick(classes.size())];
      // Mostly short stretches; now and then a run far past MeCab's
      // grouping limit of 24.
      const std::size_t run = pick(10) == 0 ? 20 + pick(300) : 1 + pick(6);
      const bool one_char = pick(3) == 0;
      const std::string& same = cls[pick(cls.size())];
      for (std::size_t k = 0; k < run; ++k) line += one_char ? same : cls[pick(cls.size())];
    }
    lines.push_back(line);
  }
  return lines;
}

const fs::path kUnidic = "/var/lib/mecab/dic/unidic";

TEST(EngineDifferential, DebianReferenceAndGeneratedLinesWithEachDebianDictionary) {
  const std::vector<std::string> reference = debian_reference_lines();
  ASSERT_GT(reference.size(), 10000u) << "needs debian-reference-ja";
  const std::vector<std::string> generated = generated_lines(4000);
  for (const char* dir : {"/var/lib/mecab/dic/unidic", "/var/lib/mecab/dic/ipadic-utf8",
                          "/var/lib/mecab/dic/juman-utf8"}) {
    SCOPED_TRACE(dir);
    const auto model = sorvika::load_dictionary(dir);
    expect_same_analyses(*model, reference);
    expect_same_analyses(*model, generated);
  }
}

TEST(EngineDifferential, OwnWordsAfterTheSystemDictionary) {
  test::TempDir dir;
  const auto unidic = sorvika::load_dictionary(kUnidic);
  const fs::path file = dir.write("words.csv",
                                  "surface,like,reading,lemma\n"
                                  "超伝導磁石,磁石,チョウデンドウジシャク,\n"
                                  "ゾルヴィカ,東京,ゾルヴィカ,\n"
                                  "猫,犬,イヌ,\n"
                                  "ABCラボ,会社,エービーシーラボ,\n"
                                  "にゃんこ,猫,ニャンコ,猫\n");
  const sorvika::PreparedWords words = sorvika::prepare_words(*unidic, file, dir / "cache");
  ASSERT_TRUE(words.model);
  std::vector<std::string> lines = {"超伝導磁石のゾルヴィカとにゃんこ", "ABCラボの猫は猫だ",
                                    "ゾルヴィカゾルヴィカ超伝導磁石磁石"};
  for (const std::string& line : generated_lines(1500)) lines.push_back(line);
  expect_same_analyses(*words.model, lines);
}

// Each unknown character costs 65,534 with the sentence's end 32,767 more:
// MeCab's path cost passes its bound at 32,769 characters. With a 64-bit
// `long` those lines fail; with Windows' 32-bit one the cost wraps and
// the line goes on. Either way both engines must agree.
TEST(EngineDifferential, LinesAtThePathCostBound) {
  const sorvika::MecabModel model{fs::path(SORVIKA_COSTDIC)};
  std::vector<std::string> lines;
  for (const std::size_t n : {32767u, 32768u, 32769u, 32770u, 40000u}) {
    lines.push_back(std::string(n, 'x'));
    lines.push_back("猫" + std::string(n - 3, 'x') + " ");
  }
  const std::size_t whole = std::size_t{1} << 20;
  expect_same_analyses(model, lines, whole, whole);
  const auto ours = tagger_of(model, sorvika::EngineChoice::ours, whole, whole);
  if (sizeof(long) == 8) {
    EXPECT_EQ(analysis(*ours, std::string(32768, 'x')).find("AnalysisError"), std::string::npos);
    EXPECT_EQ(analysis(*ours, std::string(32769, 'x')), "AnalysisError: too long sentence.");
  }
}

// White space at a piece's edges and past MeCab's 65,535-byte lookup: a
// line cut after its spaces, and one long run of them.
TEST(EngineDifferential, WhiteSpaceAtEdgesAndLongRuns) {
  const auto model = sorvika::load_dictionary(kUnidic);
  const std::vector<std::string> lines = {
      "猫 ", " 猫", "猫\u3000\u3000", "\u3000", " ", "a" + std::string(70000, ' ') + "b",
      "猫" + std::string(65534, ' '), std::string(65535, ' ') + "猫", "。 。 。 " + std::string(300, 'a')};
  expect_same_analyses(*model, lines);
  expect_same_analyses(*model, lines, std::size_t{1} << 20, std::size_t{1} << 20);
}

TEST(EngineDifferential, KeysThatEndInsideACharacter) {
  // あ is E3 81 82 and 猫 E7 8C AB; the dictionary has "\xE3\x81" and "\xE7".
  const sorvika::MecabModel model{fs::path(SORVIKA_CUTDIC)};
  std::vector<std::string> lines = {"あ猫", "猫あ", "あい猫日本語", "日本猫あ", "あああ", "猫猫"};
  for (const std::string& line : generated_lines(300)) lines.push_back(line + "あ猫日本語");
  expect_same_analyses(model, lines);
  Words words;
  const auto ours = tagger_of(model, sorvika::EngineChoice::ours);
  ours->for_each_word("あ猫", words);
  EXPECT_EQ(words.text.str(), "0\t\xE3\x81\tcut-a\n2\t\x82猫\tunk,x\t?\n");
}

TEST(EngineDifferential, TinyDictionariesWithQuotedAndEmptyFields) {
  for (const char* dir : {SORVIKA_TINYDIC, SORVIKA_CTXDIC, SORVIKA_FIELDDIC, SORVIKA_CONJDIC}) {
    SCOPED_TRACE(dir);
    const sorvika::MecabModel model{fs::path(dir)};
    std::vector<std::string> lines = {"ABCDE_FG猫Z", "A B\u3000C", "走れ走る"};
    for (const std::string& line : generated_lines(500)) lines.push_back(line);
    expect_same_analyses(model, lines);
  }
}

}  // namespace

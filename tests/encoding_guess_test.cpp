// Naming what a file that is not UTF-8 likely is: byte-order marks, ICU's
// detector on Japanese text, and no guess where nothing can be told.
#include "encoding_guess.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "errors.h"
#include "paths.h"
#include "test_support.h"
#include "text_reader.h"

namespace {

#ifdef SORVIKA_HAVE_ICU_DETECTOR
constexpr bool kDetector = true;
#else
constexpr bool kDetector = false;  // byte-order marks alone
#endif

using Guess = std::optional<std::string>;

// What only the detector can tell.
Guess detected(const char* name) {
  return kDetector ? Guess(name) : std::nullopt;
}

// 吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。
// 何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。
const std::string kShiftJis =
    "\x8C\xE1\x94\x79\x82\xCD\x94\x4C\x82\xC5\x82\xA0\x82\xE9\x81\x42"
    "\x96\xBC\x91\x4F\x82\xCD\x82\xDC\x82\xBE\x96\xB3\x82\xA2\x81\x42"
    "\x82\xC7\x82\xB1\x82\xC5\x90\xB6\x82\xEA\x82\xBD\x82\xA9\x82\xC6"
    "\x82\xF1\x82\xC6\x8C\xA9\x93\x96\x82\xAA\x82\xC2\x82\xA9\x82\xCA"
    "\x81\x42\x89\xBD\x82\xC5\x82\xE0\x94\x96\x88\xC3\x82\xA2\x82\xB6"
    "\x82\xDF\x82\xB6\x82\xDF\x82\xB5\x82\xBD\x8F\x8A\x82\xC5\x83\x6A"
    "\x83\x83\x81\x5B\x83\x6A\x83\x83\x81\x5B\x8B\x83\x82\xA2\x82\xC4"
    "\x82\xA2\x82\xBD\x8E\x96\x82\xBE\x82\xAF\x82\xCD\x8B\x4C\x89\xAF"
    "\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x81\x42";
const std::string kEucJp =
    "\xB8\xE3\xC7\xDA\xA4\xCF\xC7\xAD\xA4\xC7\xA4\xA2\xA4\xEB\xA1\xA3"
    "\xCC\xBE\xC1\xB0\xA4\xCF\xA4\xDE\xA4\xC0\xCC\xB5\xA4\xA4\xA1\xA3"
    "\xA4\xC9\xA4\xB3\xA4\xC7\xC0\xB8\xA4\xEC\xA4\xBF\xA4\xAB\xA4\xC8"
    "\xA4\xF3\xA4\xC8\xB8\xAB\xC5\xF6\xA4\xAC\xA4\xC4\xA4\xAB\xA4\xCC"
    "\xA1\xA3\xB2\xBF\xA4\xC7\xA4\xE2\xC7\xF6\xB0\xC5\xA4\xA4\xA4\xB8"
    "\xA4\xE1\xA4\xB8\xA4\xE1\xA4\xB7\xA4\xBF\xBD\xEA\xA4\xC7\xA5\xCB"
    "\xA5\xE3\xA1\xBC\xA5\xCB\xA5\xE3\xA1\xBC\xB5\xE3\xA4\xA4\xA4\xC6"
    "\xA4\xA4\xA4\xBF\xBB\xF6\xA4\xC0\xA4\xB1\xA4\xCF\xB5\xAD\xB2\xB1"
    "\xA4\xB7\xA4\xC6\xA4\xA4\xA4\xEB\xA1\xA3";
// 猫が好き, with and without byte-order marks.
const std::string kUtf16Le = "\xFF\xFE\x2B\x73\x4C\x30\x7D\x59\x4D\x30";
const std::string kUtf16Be = "\xFE\xFF\x73\x2B\x30\x4C\x59\x7D\x30\x4D";
const std::string kUtf32Le("\xFF\xFE\0\0\x2B\x73\0\0\x4C\x30\0\0", 12);
const std::string kUtf32Be("\0\0\xFE\xFF\0\0\x73\x2B\0\0\x30\x4C", 12);
const std::string kShiftJisWords = "\x94\x4C\x82\xAA\x8D\x44\x82\xAB";

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct GuessCase {
  const char* what;
  std::string bytes;
  Guess guess;
};

class LikelyEncodingTest : public testing::TestWithParam<GuessCase> {};

TEST_P(LikelyEncodingTest, NamesWhatTheBytesLikelyAre) {
  EXPECT_EQ(sorvika::likely_encoding(GetParam().bytes), GetParam().guess);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, LikelyEncodingTest,
    testing::Values(
        GuessCase{"Shift_JIS Japanese", kShiftJis, detected("Shift_JIS")},
        GuessCase{"EUC-JP Japanese", kEucJp, detected("EUC-JP")},
        GuessCase{"Shift_JIS lines with CR LF", repeated(kShiftJis + "\r\n", 3),
                  detected("Shift_JIS")},
        GuessCase{"Shift_JIS after a long ASCII header",
                  repeated("Copyright notice, all rights reserved.\n", 3000) +
                      kShiftJis,
                  detected("Shift_JIS")},
        GuessCase{"UTF-16LE with BOM", kUtf16Le, "UTF-16LE"},
        GuessCase{"UTF-16BE with BOM", kUtf16Be, "UTF-16BE"},
        GuessCase{"UTF-32LE with BOM", kUtf32Le, "UTF-32LE"},
        GuessCase{"UTF-32BE with BOM", kUtf32Be, "UTF-32BE"},
        GuessCase{"UTF-8 Japanese with one bad byte",
                  repeated("吾輩は猫である。名前はまだ無い。\n", 50) + "\xFF" +
                      repeated("どこで生れたかとんと見当がつかぬ。\n", 50),
                  std::nullopt},
        GuessCase{"a few Shift_JIS words are too little to tell",
                  kShiftJisWords, std::nullopt},
        GuessCase{"a stray byte", "猫\n\xFF", std::nullopt},
        GuessCase{"nothing", "", std::nullopt}),
    test::CaseName());

TEST(LikelyEncoding, RandomBytesGetNoGuess) {
  // ICU calls random bytes some single-byte or EBCDIC code page, with a
  // confidence of 33 at most from 256 bytes on.
  for (const std::size_t size : {256, 4096, 65536}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      std::mt19937 rng(seed);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
      EXPECT_EQ(sorvika::likely_encoding(bytes), std::nullopt)
          << size << " bytes, seed " << seed;
    }
  }
}

struct RefusalCase {
  const char* what;
  std::string bytes;
  std::string where;    // line and byte offset
  std::string advice;   // after the sentence naming them
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesTheLikelyEncodingAndWhatToDo) {
  test::TempDir dir;
  const auto file = dir.write("本文.txt", GetParam().bytes);
  try {
    sorvika::read_strict_text(file);
    FAIL() << "no error";
  } catch (const sorvika::EncodingError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + sorvika::path_to_utf8(file) +
                  "\" is not valid UTF-8: invalid bytes at " +
                  GetParam().where + "." + GetParam().advice);
  }
}

const std::string kSaveAsUtf8 = "; save it as UTF-8 and choose it again.";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    testing::Values(
        RefusalCase{"Shift_JIS", "Title\r\n" + kShiftJis + "\r\n",
                    "line 2, byte offset 7",
                    kDetector ? " It looks like Shift_JIS" + kSaveAsUtf8 : ""},
        RefusalCase{"UTF-16LE", kUtf16Le, "line 1, byte offset 0",
                    " It looks like UTF-16LE" + kSaveAsUtf8},
        RefusalCase{"UTF-8 with a stray byte", "猫\n\xFF",
                    "line 2, byte offset 4", ""}),
    test::CaseName());

}  // namespace

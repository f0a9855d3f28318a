// Naming what a file that is not UTF-8 is, from the Japanese encodings
// alone; choosing what a file is read in; and what strict reading and the
// preview make of such a file.
#include "read/encoding_guess.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "errors.h"
#include "fs/paths.h"
#include "read_text.h"
#include "test_support.h"
#include "read/text_reader.h"

namespace {

using sorvika::Encoding;
using Guess = std::optional<Encoding>;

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
// The same 69 characters as kShiftJis, two bytes each, so both constants are 138 bytes long. Both
// must decode to kUtf8Text exactly: change the text in one and the other two have to follow.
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
// The characters of kUtf16Le with the two bytes of each unit swapped, mark included: 猫 is U+732B,
// stored here as 73 2B and there as 2B 73.
const std::string kUtf16Be = "\xFE\xFF\x73\x2B\x30\x4C\x59\x7D\x30\x4D";
// The length is given because the bytes contain NULs: built from the pointer alone, the string
// would end after FF FE. Those two bytes are also the whole UTF-16LE mark, so code that tests for
// the shorter mark first would take this for UTF-16LE.
const std::string kUtf32Le("\xFF\xFE\0\0\x2B\x73\0\0\x4C\x30\0\0", 12);
// Starts with a NUL, so without the explicit 12 the string would be empty. The twelve bytes are
// the mark and two characters, 猫が.
const std::string kUtf32Be("\0\0\xFE\xFF\0\0\x73\x2B\0\0\x30\x4C", 12);
// 猫が好き with no mark: eight bytes, two kanji and two kana, so the bytes themselves are all there is
// to judge by.
const std::string kShiftJisWords = "\x94\x4C\x82\xAA\x8D\x44\x82\xAB";
// 山田太郎\n鈴木一郎\n東京都千代田区\n, kanji alone, as lists of names and
// places are; and ｺﾝﾆﾁﾊ in half-width katakana.
const std::string kShiftJisKanji =
    "\x8ER\x93" "c\x91\xBE\x98Y\n\x97\xE9\x96\xD8\x88\xEA\x98Y\n"
    "\x93\x8C\x8B\x9E\x93s\x90\xE7\x91\xE3\x93" "c\x8B\xE6\n";
// The names and places of kShiftJisKanji again. The eight bytes of the first line, BB B3 C5 C4 C2
// C0 CF BA, all lie in A1 to DF, where Shift_JIS has its one-byte half-width katakana, so that
// line decodes in both encodings.
const std::string kEucJpKanji =
    "\xBB\xB3\xC5\xC4\xC2\xC0\xCF\xBA\n\xCE\xEB\xCC\xDA\xB0\xEC\xCF\xBA\n"
    "\xC5\xEC\xB5\xFE\xC5\xD4\xC0\xE9\xC2\xE5\xC5\xC4\xB6\xE8\n";
// Five bytes, an odd number on purpose: BA DD and C6 C1 could each be a EUC-JP pair, but CA is
// then followed by the line feed, which cannot be the second byte of one.
const std::string kHalfWidthKana = "\xBA\xDD\xC6\xC1\xCA\n";

// What kShiftJis and kEucJp must decode to, and also a valid UTF-8 input of its own. It ends in 。
// (E3 80 82), so dropping the last byte leaves a character cut short.
const std::string kUtf8Text =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
    "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。";
// ESC $ B switches to two-byte kanji and ESC ( B back to ASCII. No byte is above 7F, so this is
// valid UTF-8 as well, and a check for valid UTF-8 alone would not tell it from plain text.
const std::string kIso2022Jp =
    "\x1B$B8cGZ$OG-$G$\"$k!#\x1B(B\r\n";  // 吾輩は猫である。
// "Ça a été un été très chaud à Zürich, où l'on mange des crêpes façon
// Bretagne. Garçon, un café noir!" in Latin-1.
const std::string kLatin1 =
    "\xC7" "a a \xE9t\xE9 un \xE9t\xE9 tr\xE8s chaud \xE0 Z\xFCrich, o\xF9 "
    "l'on mange des cr\xEApes fa\xE7on Bretagne. Gar\xE7on, un caf\xE9 noir!\n";

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The bytes are a std::string, not a C string, because the UTF-16 and UTF-32 cases may hold NULs
// that have to reach the guess.
struct GuessCase {
  const char* what;
  std::string bytes;
  // std::nullopt stands for two outcomes that the guess does not tell apart: the bytes are fine as
  // UTF-8, or they are not and no encoding is likely enough to name.
  Guess guess;
};

class LikelyEncodingTest : public testing::TestWithParam<GuessCase> {};

TEST_P(LikelyEncodingTest, NamesWhatTheBytesLikelyAre) {
  EXPECT_EQ(sorvika::likely_encoding(GetParam().bytes), GetParam().guess);
}

// Cases come in contrasting pairs. One bad byte between two runs of 552 Shift_JIS bytes does not
// stop the naming, while one in UTF-8 Japanese must not cause one. Four characters with kana are
// enough, a lone kanji is not. E0 A1 is a kanji in both encodings, so it gets no answer. The ASCII
// header is 39 bytes taken 3000 times, so the Japanese starts at byte 117000 and a guess from the
// head of the file alone would miss it.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LikelyEncodingTest,
    testing::Values(
        GuessCase{"Shift_JIS Japanese", kShiftJis, Encoding::cp932},
        GuessCase{"EUC-JP Japanese, which also decodes as Shift_JIS", kEucJp,
                  Encoding::euc_jp},
        GuessCase{"Shift_JIS lines with CR LF", repeated(kShiftJis + "\r\n", 3),
                  Encoding::cp932},
        GuessCase{"Shift_JIS after a long ASCII header",
                  repeated("Copyright notice, all rights reserved.\n", 3000) +
                      kShiftJis,
                  Encoding::cp932},
        GuessCase{"Shift_JIS with an invalid byte in its middle",
                  repeated(kShiftJis, 4) + "\x80" + repeated(kShiftJis, 4),
                  Encoding::cp932},
        GuessCase{"a few Shift_JIS words with kana", kShiftJisWords,
                  Encoding::cp932},
        GuessCase{"Shift_JIS kanji without kana", kShiftJisKanji,
                  Encoding::cp932},
        GuessCase{"EUC-JP kanji without kana", kEucJpKanji, Encoding::euc_jp},
        GuessCase{"Shift_JIS half-width katakana", kHalfWidthKana,
                  Encoding::cp932},
        GuessCase{"Shift_JIS kanji after an ASCII header",
                  "Members, 2024\r\n" + kShiftJisKanji, Encoding::cp932},
        GuessCase{"kanji valid in both Shift_JIS and EUC-JP",
                  "\xE0\xA1\xE0\xA1", std::nullopt},
        GuessCase{"kanji and a control character", kShiftJisKanji + "\x01",
                  std::nullopt},
        GuessCase{"ISO-2022-JP", repeated(kIso2022Jp, 3), Encoding::iso2022_jp},
        GuessCase{"UTF-16LE with BOM", kUtf16Le, Encoding::utf16le},
        GuessCase{"UTF-16BE with BOM", kUtf16Be, Encoding::utf16be},
        GuessCase{"UTF-32LE with BOM", kUtf32Le, Encoding::utf32le},
        GuessCase{"UTF-32BE with BOM", kUtf32Be, Encoding::utf32be},
        GuessCase{"valid UTF-8 Japanese", kUtf8Text, std::nullopt},
        GuessCase{"UTF-8 Japanese with one bad byte",
                  repeated("吾輩は猫である。名前はまだ無い。\n", 50) + "\xFF" +
                      repeated("どこで生れたかとんと見当がつかぬ。\n", 50),
                  std::nullopt},
        GuessCase{"UTF-8 Japanese cut inside its last character",
                  kUtf8Text.substr(0, kUtf8Text.size() - 1), std::nullopt},
        GuessCase{"one kanji, no kana", "\x94\x4C", std::nullopt},
        GuessCase{"a stray byte", "猫\n\xFF", std::nullopt},
        GuessCase{"Latin-1 text", repeated(kLatin1, 20), std::nullopt},
        GuessCase{"an escape that switches to no Japanese set",
                  "a\x1B[1mbold\x1B[0m", std::nullopt},
        GuessCase{"ASCII", "plain text\n", std::nullopt},
        GuessCase{"nothing", "", std::nullopt}),
    test::CaseName());

// A false guess would show noise as Japanese. The 200 inputs are the same on each run and
// platform, since the standard fixes the output of std::mt19937 for a given seed, so a failure can
// be repeated from the size and seed it prints.
TEST(LikelyEncoding, RandomBytesGetNoGuess) {
  for (const std::size_t size : {16, 64, 256, 4096, 65536}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      // Seeded afresh for each size, so for one seed a shorter input is the beginning of the
      // longer ones.
      std::mt19937 rng(seed);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
      EXPECT_EQ(sorvika::likely_encoding(bytes), std::nullopt)
          << size << " bytes, seed " << seed;
    }
  }
}

struct ChoiceCase {
  const char* what;
  std::string bytes;
  sorvika::EncodingChoice choice;
  // Matters in the rows whose choice is EncodingChoice::fixed; the other rows pass utf8 here.
  Encoding fixed;
  Encoding read_as;
};

class EncodingToReadTest : public testing::TestWithParam<ChoiceCase> {};

// Valid UTF-8 wins even over a fixed encoding, with one exception: ISO-2022-JP text is 7-bit and
// so valid UTF-8 too, yet its escapes make it read as ISO-2022-JP, under both automatic and fixed.
TEST_P(EncodingToReadTest, ReadsValidUtf8AsUtf8AndTheRestAsAsked) {
  const ChoiceCase& c = GetParam();
  EXPECT_EQ(sorvika::encoding_to_read(c.bytes, c.choice, c.fixed), c.read_as);
}

using sorvika::EncodingChoice;

// A fixed encoding is not second-guessed: Shift_JIS bytes with EUC-JP fixed are read as EUC-JP. A
// byte-order mark does overrule the byte order asked for, as when UTF-16LE is fixed and FE FF
// makes it UTF-16BE. Where automatic finds no likely encoding, the answer is UTF-8, so that strict
// reading then refuses the file.
INSTANTIATE_TEST_SUITE_P(
    Choices, EncodingToReadTest,
    testing::Values(
        ChoiceCase{"UTF-8 only never reads Shift_JIS", kShiftJis,
                   EncodingChoice::utf8_only, Encoding::utf8, Encoding::utf8},
        ChoiceCase{"auto reads Shift_JIS", kShiftJis, EncodingChoice::automatic,
                   Encoding::utf8, Encoding::cp932},
        ChoiceCase{"auto reads EUC-JP", kEucJp, EncodingChoice::automatic,
                   Encoding::utf8, Encoding::euc_jp},
        ChoiceCase{"auto reads Shift_JIS kanji without kana", kShiftJisKanji,
                   EncodingChoice::automatic, Encoding::utf8, Encoding::cp932},
        ChoiceCase{"auto keeps valid UTF-8", kUtf8Text, EncodingChoice::automatic,
                   Encoding::utf8, Encoding::utf8},
        ChoiceCase{"auto leaves Latin-1 to be refused as UTF-8",
                   repeated(kLatin1, 5), EncodingChoice::automatic,
                   Encoding::utf8, Encoding::utf8},
        ChoiceCase{"auto reads 7-bit ISO-2022-JP", kIso2022Jp,
                   EncodingChoice::automatic, Encoding::utf8,
                   Encoding::iso2022_jp},
        ChoiceCase{"a fixed encoding keeps valid UTF-8", kUtf8Text,
                   EncodingChoice::fixed, Encoding::euc_jp, Encoding::utf8},
        ChoiceCase{"a fixed encoding reads what is not UTF-8", kShiftJis,
                   EncodingChoice::fixed, Encoding::euc_jp, Encoding::euc_jp},
        ChoiceCase{"fixed ISO-2022-JP reads 7-bit text with escapes",
                   kIso2022Jp, EncodingChoice::fixed, Encoding::iso2022_jp,
                   Encoding::iso2022_jp},
        ChoiceCase{"UTF-16 big-endian by its mark", kUtf16Be,
                   EncodingChoice::fixed, Encoding::utf16le, Encoding::utf16be},
        ChoiceCase{"UTF-16 little-endian by its mark", kUtf16Le,
                   EncodingChoice::fixed, Encoding::utf16le, Encoding::utf16le},
        ChoiceCase{"UTF-32 big-endian by its mark", kUtf32Be,
                   EncodingChoice::fixed, Encoding::utf32le, Encoding::utf32be}),
    test::CaseName());

// The expected message is put together from parts: the quoted path, " is not valid ", then
// `where`, then the advice. Each advice therefore starts with its own space, and an empty one
// means that the message ends after the position.
struct RefusalCase {
  const char* what;
  std::string bytes;
  Encoding read_as;
  std::string where;            // what is invalid, and where
  std::string window_advice;    // after the sentence naming them
  std::string command_advice;
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, NamesWhereAndWhatToDoForEachEdge) {
  test::TempDir dir;
  // The name is not ASCII, so the test also covers how the path is written in the message.
  const auto file = dir.write("本文.txt", GetParam().bytes);
  try {
    test::read_text(file, GetParam().read_as);
    // Reached when the bytes were accepted; without it, a reader that stopped refusing them would
    // pass this test.
    FAIL() << "no error";
  } catch (const sorvika::EncodingError& e) {
    const std::string refused =
        "\"" + sorvika::path_to_utf8(file) + "\" is not valid " + GetParam().where;
    EXPECT_EQ(std::string(e.what()), refused + GetParam().window_advice);
    // One error carries two wordings: what() for the window and command_message() for the command
    // line, which names the option to use. They differ in the advice alone.
    EXPECT_EQ(e.command_message(), refused + GetParam().command_advice);
  }
}

// Begins with a semicolon because it continues the sentence that names the likely encoding.
const std::string kSaveAsUtf8 = "; save it as UTF-8 and choose it again.";

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    testing::Values(
        RefusalCase{"Shift_JIS", "Title\r\n" + kShiftJis + "\r\n",
                    Encoding::utf8,
                    "UTF-8: invalid bytes at line 2, byte offset 7.",
                    " It looks like Shift_JIS" + kSaveAsUtf8,
                    " It looks like Shift_JIS; to read it as Shift_JIS, use "
                    "--encoding auto (or save it as UTF-8)."},
        RefusalCase{"UTF-16LE", kUtf16Le, Encoding::utf8,
                    "UTF-8: invalid bytes at line 1, byte offset 0.",
                    " It looks like UTF-16LE" + kSaveAsUtf8,
                    " It looks like UTF-16LE; to read it as UTF-16LE, use "
                    "--encoding auto (or save it as UTF-8)."},
        RefusalCase{"UTF-8 with a stray byte", "猫\n\xFF", Encoding::utf8,
                    "UTF-8: invalid bytes at line 2, byte offset 4.", "", ""},
        RefusalCase{"Latin-1", kLatin1, Encoding::utf8,
                    "UTF-8: invalid bytes at line 1, byte offset 0.", "", ""},
        RefusalCase{"Shift_JIS with an invalid byte on its third line",
                    kShiftJis + "\r\n" + kShiftJis + "\n\x82\xA0\x80" +
                        kShiftJis,
                    Encoding::cp932,
                    "Shift_JIS: invalid bytes at line 3, byte offset " +
                        std::to_string(2 * kShiftJis.size() + 5) + ".",
                    "", ""},
        RefusalCase{"UTF-16 with a lone surrogate on its second line",
                    kUtf16Le + std::string("\n\0\x3D\xD8", 4), Encoding::utf16le,
                    "UTF-16LE: invalid bytes at line 2, byte offset 12.", "",
                    ""}),
    test::CaseName());

TEST(StrictReading, DecodesIntoTheSameTextAsUtf8) {
  test::TempDir dir;
  struct Saved {
    Encoding encoding;
    std::string bytes;
  };
  for (const Saved& saved : {Saved{Encoding::cp932, kShiftJis},
                             Saved{Encoding::euc_jp, kEucJp},
                             Saved{Encoding::iso2022_jp, kIso2022Jp}}) {
    const auto file = dir.write("in.txt", saved.bytes);
    const std::string text = test::read_text(file, saved.encoding);
    // kIso2022Jp holds just the first sentence and a line end, so it has its own expected text.
    // Its CR LF comes through strict reading unchanged, unlike the preview, which writes its own
    // line ends.
    if (saved.encoding == Encoding::iso2022_jp) {
      EXPECT_EQ(text, "吾輩は猫である。\r\n");
    } else {
      EXPECT_EQ(text, kUtf8Text) << sorvika::encoding_name(saved.encoding);
    }
  }
  // A UTF-16 mark is skipped as UTF-8's is.
  EXPECT_EQ(test::read_text(dir.write("16.txt", kUtf16Le), Encoding::utf16le),
            "猫が好き");
  EXPECT_EQ(test::read_text(dir.write("8.txt", test::kBom + "猫")), "猫");
}

struct PreviewCase {
  const char* what;
  std::string bytes;
  std::string preview;
  // std::nullopt when the text is shown as UTF-8, even if some of its bytes are not valid.
  Guess shown_as;
};

class PreviewEncodingTest : public testing::TestWithParam<PreviewCase> {};

// Unlike strict reading, the preview does not refuse bad bytes: it replaces them and still reports
// the encoding it decoded from.
TEST_P(PreviewEncodingTest, ShowsNamedEncodingsDecoded) {
  test::TempDir dir;
  const auto preview = sorvika::read_preview(dir.write("in.txt", GetParam().bytes));
  EXPECT_EQ(preview.text, GetParam().preview);
  EXPECT_EQ(preview.shown_as, GetParam().shown_as);
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// In the first case 81 40 is an ideographic space: it goes from the start of its line, as the
// plain space goes from the end of the next. Lines come out ending in CR LF, whether the file has
// LF or, on its last line, nothing. In "caf\xE9" the E9 would open a three-byte UTF-8 character
// that never comes, and gives one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Files, PreviewEncodingTest,
    testing::Values(
        PreviewCase{"Shift_JIS, trimmed per line",
                    "\x81\x40" + kShiftJis + "\n\x94\x4C\x82\xAA ",
                    kUtf8Text + "\r\n猫が\r\n", Encoding::cp932},
        PreviewCase{"Shift_JIS with a bad byte shows U+FFFD for it",
                    kShiftJis + "\r\n\x80" + kShiftJis,
                    kUtf8Text + "\r\n" + kFffd + kUtf8Text + "\r\n",
                    Encoding::cp932},
        PreviewCase{"UTF-16BE", kUtf16Be, "猫が好き\r\n", Encoding::utf16be},
        PreviewCase{"UTF-8 with a bad byte stays UTF-8", "猫\xFF\n",
                    "猫" + kFffd + "\r\n", std::nullopt},
        PreviewCase{"Latin-1 shows as U+FFFD", "caf\xE9",
                    "caf" + kFffd + "\r\n", std::nullopt}),
    test::CaseName());

}  // namespace

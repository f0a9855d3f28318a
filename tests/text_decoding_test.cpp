// The decoders of Japanese encodings: known characters of each (CP932's
// own among them), and the offset of the first invalid sequence, strictly
// and with U+FFFD.
#include "read/text_decoding.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using sorvika::Encoding;
// What `bad` holds when no sequence is invalid.
constexpr std::size_t kValid = std::string::npos;

// One input with the results of both modes. Offsets count bytes of the input, not of the decoded
// text, and include any mark or escape. For valid input `lenient` is left empty and not read.
struct DecodeCase {
  const char* what;
  Encoding encoding;
  std::string bytes;
  std::string strict;   // the text strict decoding gives (up to `bad`)
  std::size_t bad;      // the first invalid sequence
  std::string lenient;  // the text with U+FFFD for each invalid sequence
};

const std::string kFffd = "\xEF\xBF\xBD";
const std::string kMark = test::kBom;

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// Decodes the same bytes twice. Lenient decoding goes on past an invalid sequence but must still
// report the offset of the first one, so both runs are held to the same `bad`.
TEST_P(DecodeTest, DecodesStrictlyAndLeniently) {
  const DecodeCase& c = GetParam();
  const sorvika::Decoded strict = sorvika::decode_text(c.bytes, c.encoding);
  EXPECT_EQ(strict.text, c.strict);
  EXPECT_EQ(strict.bad, c.bad);
  const sorvika::Decoded lenient = sorvika::decode_text(c.bytes, c.encoding, true);
  // Valid input must decode alike in both modes, so the strict text serves as the expectation
  // here.
  EXPECT_EQ(lenient.text, c.bad == kValid ? c.strict : c.lenient);
  EXPECT_EQ(lenient.bad, c.bad);
}

// Fed in parts of 1 to 4 bytes, as a file read in blocks hands it over
// (an ISO-2022-JP escape, a Shift_JIS lead byte, a UTF-16 surrogate pair
// cut between two parts), a decoder gives the whole text's result.
TEST_P(DecodeTest, GivesTheWholeTextsResultFedInParts) {
  // The expectation is the one-call result and not the table's, so this test shows only that
  // cutting changes nothing; the test above checks that the result itself is right.
  const DecodeCase& c = GetParam();
  for (const bool lenient : {false, true}) {
    const sorvika::Decoded whole = sorvika::decode_text(c.bytes, c.encoding, lenient);
    for (std::size_t part = 1; part <= 4; ++part) {
      sorvika::TextDecoder decoder(c.encoding, lenient);
      std::string text;
      // Turns false when decode() reports that it stopped. After that no part is fed and finish()
      // is not called, so text and bad() are compared as they stood at the stop.
      bool going = true;
      for (std::size_t i = 0; going && i < c.bytes.size(); i += part) {
        // substr() clips the last part: 5 bytes in parts of 4 are fed as 4 and 1.
        going = decoder.decode(std::string_view(c.bytes).substr(i, part), text);
      }
      // Only the end of input shows that a pending sequence is incomplete. In "ab\x82" the last
      // byte could still be the first half of a character until finish() is called.
      if (going) decoder.finish(text);
      EXPECT_EQ(text, whole.text) << "parts of " << part << ", lenient " << lenient;
      EXPECT_EQ(decoder.bad(), whole.bad)
          << "parts of " << part << ", lenient " << lenient;
    }
  }
}

// Builds inputs that hold zero bytes, which a plain literal could not carry: its conversion to
// std::string stops at the first NUL. Each value is one byte, 0 to 255.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (const int b : list) s += static_cast<char>(b);
  return s;
}

// In the invalid pairs here the second byte is below 0x80, and only the lead is replaced while
// that byte stays as text. In "unassigned pair" the character at 0 takes two bytes, 0x85 at offset
// 2 becomes U+FFFD, and 0x40 comes out as "@". Swallowing the second byte would lose line ends, as
// in the "\x82\n" case. The last case expects one U+FFFD for each of its five bytes.
INSTANTIATE_TEST_SUITE_P(
    Cp932, DecodeTest,
    testing::Values(
        DecodeCase{"kana and kanji", Encoding::cp932,
                   "\x94\x4C\x82\xAA\x83\x4C\x83\x83\x83\x62\x83\x67", "猫がキャット",
                   kValid, ""},
        DecodeCase{"NEC and IBM extensions", Encoding::cp932,
                   "\x87\x40\x87\x8A\x87\x55\xEE\xEF\xFB\xFC\xFA\x40", "①㈱Ⅱⅰ髙ⅰ",
                   kValid, ""},
        DecodeCase{"wave dash, backslash and tilde as Windows shows them",
                   Encoding::cp932, "\x81\x60\\~\x81\x5F", "～\\~＼", kValid, ""},
        DecodeCase{"half-width katakana", Encoding::cp932, "\xB1\xDD\xA1\xDF",
                   "ｱﾝ｡ﾟ", kValid, ""},
        DecodeCase{"trail byte that is ASCII", Encoding::cp932, "\x83\x5C", "ソ",
                   kValid, ""},
        DecodeCase{"lone lead at the end", Encoding::cp932, "ab\x82", "ab", 2,
                   "ab" + kFffd},
        DecodeCase{"lead before a control keeps the control", Encoding::cp932,
                   "\x82\na", "", 0, kFffd + "\na"},
        DecodeCase{"trail 0x7F", Encoding::cp932, "\x82\x7F", "", 0,
                   kFffd + "\x7F"},
        DecodeCase{"unassigned pair", Encoding::cp932, "\x82\xA0\x85\x40",
                   "あ", 2, "あ" + kFffd + "@"},
        DecodeCase{"bytes no table has", Encoding::cp932,
                   bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}), "", 0,
                   kFffd + kFffd + kFffd + kFffd + kFffd}),
    test::CaseName());

// An invalid sequence gives one U+FFFD a byte when its bytes are all 0x80 or above, unlike the
// CP932 pairs with an ASCII second byte. "0x8F cut short" has a valid pair at 0 and 1, so bad is
// 2, and the two bytes left give two U+FFFD. The wave dash is U+301C here, while the CP932 case
// expects U+FF5E.
INSTANTIATE_TEST_SUITE_P(
    EucJp, DecodeTest,
    testing::Values(
        DecodeCase{"JIS X 0208", Encoding::euc_jp, "\xC7\xAD\xA4\xAC\xA1\xA3",
                   "猫が。", kValid, ""},
        DecodeCase{"JIS X 0212 after 0x8F", Encoding::euc_jp, "\x8F\xB0\xA1",
                   "丂", kValid, ""},
        DecodeCase{"half-width kana after 0x8E", Encoding::euc_jp,
                   "\x8E\xB1\x8E\xDD", "ｱﾝ", kValid, ""},
        DecodeCase{"wave dash as JIS has it", Encoding::euc_jp, "\xA1\xC1",
                   "〜", kValid, ""},
        DecodeCase{"0x8E before a byte that is no kana", Encoding::euc_jp,
                   "\x8E\xE0x", "", 0, kFffd + kFffd + "x"},
        DecodeCase{"0x8F cut short", Encoding::euc_jp, "\xA4\xA2\x8F\xB0",
                   "あ", 2, "あ" + kFffd + kFffd},
        DecodeCase{"unassigned row", Encoding::euc_jp, "\xA9\xA1", "", 0,
                   kFffd + kFffd},
        DecodeCase{"Shift_JIS lead", Encoding::euc_jp, "\x82\xA0", "", 0,
                   kFffd + kFffd}),
    test::CaseName());

// Escapes produce no text but count in offsets: in "half a pair at the end" the escape takes bytes
// 0 to 2 and the pair bytes 3 and 4, so bad is 5. An unknown or unfinished escape loses only its
// ESC byte to U+FFFD, and the rest stays as text. The last case switches through the sets without
// returning to ASCII between them, and a line end must not reset the current set: "0!" gives the
// same character on both sides of "\n".
INSTANTIATE_TEST_SUITE_P(
    Iso2022Jp, DecodeTest,
    testing::Values(
        DecodeCase{"JIS X 0208 between ASCII", Encoding::iso2022_jp,
                   "a\x1B$B$\"G-\x1B(Bz", "aあ猫z", kValid, ""},
        DecodeCase{"the older JIS C 6226 escape", Encoding::iso2022_jp,
                   "\x1B$@$\"\x1B(B", "あ", kValid, ""},
        DecodeCase{"JIS Roman yen and overline", Encoding::iso2022_jp,
                   "\x1B(J\\~\x1B(B\\~", "¥‾\\~", kValid, ""},
        DecodeCase{"line ends inside double-byte text", Encoding::iso2022_jp,
                   "\x1B$B$\"\r\n$\"\x1B(B", "あ\r\nあ", kValid, ""},
        DecodeCase{"half-width kana set", Encoding::iso2022_jp,
                   "\x1B(I1]\x1B(B", "ｱﾝ", kValid, ""},
        DecodeCase{"JIS X 0212 set", Encoding::iso2022_jp, "\x1B$(D0!\x1B(B",
                   "丂", kValid, ""},
        DecodeCase{"an 8-bit byte", Encoding::iso2022_jp, "ab\xA4\xA2", "ab",
                   2, "ab" + kFffd + kFffd},
        DecodeCase{"unknown escape", Encoding::iso2022_jp, "a\x1B$Zb", "a", 1,
                   "a" + kFffd + "$Zb"},
        DecodeCase{"half a pair at the end", Encoding::iso2022_jp,
                   "\x1B$B$\"$", "あ", 5, "あ" + kFffd},
        DecodeCase{"an escape cut short at the end", Encoding::iso2022_jp,
                   "a\x1B$(", "a", 1, "a" + kFffd + "$("},
        DecodeCase{"every escape, each set kept across line ends",
                   Encoding::iso2022_jp,
                   "\x1B$(D0!\n0!\x1B(I1\n1\x1B(J\\\x1B$@$\"\x1B(B\\",
                   "丂\n丂ｱ\nｱ¥あ\\", kValid, ""}),
    test::CaseName());

// The mark is required unless the input is empty, and it stays in the text as UTF-8's mark.
// Without it bad is 0 and lenient decoding puts one U+FFFD in front, yet still decodes the first
// unit. The mark's bytes count in offsets: the lone high surrogate follows 2 bytes of mark and 2
// of text, so bad is 4. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, the
// same character UTF-32LE holds in one unit.
INSTANTIATE_TEST_SUITE_P(
    Utf16And32, DecodeTest,
    testing::Values(
        DecodeCase{"UTF-16LE, its mark as UTF-8's", Encoding::utf16le,
                   bytes({0xFF, 0xFE, 0x2B, 0x73, 0x0A, 0x00, 0x3D, 0xD8, 0x00,
                          0xDE}),
                   kMark + "猫\n😀", kValid, ""},
        DecodeCase{"UTF-16BE, a second mark kept as text", Encoding::utf16be,
                   bytes({0xFE, 0xFF, 0xFE, 0xFF, 0x73, 0x2B, 0x30, 0x4C}),
                   kMark + kMark + "猫が", kValid, ""},
        DecodeCase{"empty UTF-16 needs no mark", Encoding::utf16le, "", "",
                   kValid, ""},
        DecodeCase{"empty UTF-32 needs no mark", Encoding::utf32be, "", "",
                   kValid, ""},
        DecodeCase{"UTF-16 without its mark", Encoding::utf16le,
                   bytes({0x2B, 0x73}), "", 0, kFffd + "猫"},
        DecodeCase{"UTF-16 lone high surrogate", Encoding::utf16le,
                   bytes({0xFF, 0xFE, 0x2B, 0x73, 0x3D, 0xD8, 0x41, 0x00}),
                   kMark + "猫", 4, kMark + "猫" + kFffd + "A"},
        DecodeCase{"UTF-16 lone low surrogate", Encoding::utf16be,
                   bytes({0xFE, 0xFF, 0xDE, 0x00}), kMark, 2, kMark + kFffd},
        DecodeCase{"UTF-16 odd byte at the end", Encoding::utf16le,
                   bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), kMark + "A", 4,
                   kMark + "A" + kFffd},
        DecodeCase{"UTF-32LE", Encoding::utf32le,
                   bytes({0xFF, 0xFE, 0, 0, 0x00, 0xF6, 0x01, 0x00, 0x2B, 0x73,
                          0, 0}),
                   kMark + "😀猫", kValid, ""},
        DecodeCase{"UTF-32BE", Encoding::utf32be,
                   bytes({0, 0, 0xFE, 0xFF, 0, 0, 0x73, 0x2B}), kMark + "猫",
                   kValid, ""},
        DecodeCase{"UTF-32 above U+10FFFF", Encoding::utf32be,
                   bytes({0, 0, 0xFE, 0xFF, 0, 0x11, 0, 0, 0, 0, 0, 0x41}),
                   kMark, 4, kMark + kFffd + "A"},
        DecodeCase{"UTF-32 surrogate", Encoding::utf32le,
                   bytes({0xFF, 0xFE, 0, 0, 0x00, 0xD8, 0, 0}), kMark, 4,
                   kMark + kFffd},
        DecodeCase{"UTF-32 part of a unit at the end", Encoding::utf32le,
                   bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0, 0x42, 0}), kMark + "A",
                   8, kMark + "A" + kFffd}),
    test::CaseName());

// A cut but well-begun character gives one U+FFFD for all its bytes, as E3 81 does. Bytes that
// cannot begin or continue a character give one each: C0 AF gives two and ED A0 80 three.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeTest,
    testing::Values(
        DecodeCase{"characters of 1 to 4 bytes", Encoding::utf8, "aé猫😀",
                   "aé猫😀", kValid, ""},
        DecodeCase{"a character cut by the end", Encoding::utf8, "a\xE3\x81",
                   "a", 1, "a" + kFffd},
        DecodeCase{"overlong, one U+FFFD a byte", Encoding::utf8, "\xC0\xAFz",
                   "", 0, kFffd + kFffd + "z"},
        DecodeCase{"a surrogate", Encoding::utf8, "x\xED\xA0\x80", "x", 1,
                   "x" + kFffd + kFffd + kFffd},
        DecodeCase{"a cut character before ASCII", Encoding::utf8,
                   "\xF0\x9F\x98x猫", "", 0, kFffd + "x猫"}),
    test::CaseName());

// Case is ignored, but the rest of a name must match: "utf-16" is known and "utf16" is not.
TEST(EncodingRequest, TakesTheCommandsNamesInAnyCase) {
  using sorvika::EncodingChoice;
  // `fixed` is checked for each row, so "auto" and "UTF-8" must leave it at utf8 although they do
  // not choose a fixed encoding. The names utf-16 and utf-32 give the little-endian value.
  struct Named {
    const char* name;
    EncodingChoice choice;
    Encoding fixed;
  };
  for (const Named& n : {
           Named{"auto", EncodingChoice::automatic, Encoding::utf8},
           Named{"UTF-8", EncodingChoice::utf8_only, Encoding::utf8},
           Named{"cp932", EncodingChoice::fixed, Encoding::cp932},
           Named{"Shift_JIS", EncodingChoice::fixed, Encoding::cp932},
           Named{"euc-jp", EncodingChoice::fixed, Encoding::euc_jp},
           Named{"ISO-2022-JP", EncodingChoice::fixed, Encoding::iso2022_jp},
           Named{"utf-16", EncodingChoice::fixed, Encoding::utf16le},
           Named{"utf-32", EncodingChoice::fixed, Encoding::utf32le},
       }) {
    const auto request = sorvika::parse_encoding_request(n.name);
    // ASSERT rather than EXPECT, since the lines below dereference the request.
    ASSERT_TRUE(request) << n.name;
    EXPECT_EQ(request->choice, n.choice) << n.name;
    EXPECT_EQ(request->fixed, n.fixed) << n.name;
  }
  for (const char* unknown : {"", "sjis?", "latin1", "windows-1252", "utf16"}) {
    EXPECT_FALSE(sorvika::parse_encoding_request(unknown)) << unknown;
  }
}

}  // namespace

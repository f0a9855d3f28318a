// The reading convention: byte-order mark, line ends, trimming and
// invalid bytes, in the preview's lenient form and the run's strict form.
#include "read/text_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "dict/own_words.h"
#include "errors.h"
#include "fs/paths.h"
#include "read_text.h"
#include "test_support.h"

namespace {

using test::kBom;

// The preview of a file beyond its limits: only its beginning, read to a
// line end, or one enormous line cut at a character.
struct PreviewCutCase {
  const char* what;
  std::string input;
  // The first number bounds the bytes read from the file, the second the bytes shown of one line
  // once it is trimmed.
  sorvika::PreviewLimits limits;
  std::string preview;
  // False as soon as anything is left out, be it the later lines or only the rest of one long
  // line.
  bool whole;
};

class PreviewCutTest : public testing::TestWithParam<PreviewCutCase> {};

TEST_P(PreviewCutTest, ShowsTheBeginningAndSaysSo) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto preview = sorvika::read_preview(dir.write("in.txt", c.input), c.limits);
  EXPECT_EQ(preview.text, c.preview);
  EXPECT_EQ(preview.whole, c.whole);
}

// Limits count bytes, not characters. "あ\nいう" has 10 bytes, so a read of 6 ends two bytes into い,
// and that unfinished line is dropped. With no line end in what was read there is nothing to fall
// back to, so the line itself is shown: of the 18 bytes of "ああああああ" 12 are read, and the line
// limit of 4 leaves one whole あ of 3 bytes. A line over its limit also ends the preview, which is
// why "c" is missing after "bbb".
INSTANTIATE_TEST_SUITE_P(
    Limits, PreviewCutTest,
    testing::Values(
        PreviewCutCase{"a file exactly at the limit is whole", "ab\ncd",
                       {6, 100}, "ab\r\ncd\r\n", true},
        PreviewCutCase{"one byte over drops the unfinished line", "ab\ncdef",
                       {6, 100}, "ab\r\n", false},
        PreviewCutCase{"a cut inside CR LF keeps the line",
                       "ab\r\ncd\r\n", {3, 100}, "ab\r\n", false},
        PreviewCutCase{"a cut within a character shows no U+FFFD",
                       "あ\nいう", {6, 100}, "あ\r\n", false},
        PreviewCutCase{"the byte-order mark is still skipped",
                       kBom + "a\nbbbb", {6, 100}, "a\r\n", false},
        PreviewCutCase{"one huge line is cut at a character", "ああああ",
                       {100, 7}, "ああ\r\n", false},
        PreviewCutCase{"one line longer than the read is cut", "ああああああ",
                       {12, 4}, "あ\r\n", false},
        PreviewCutCase{"a long line ends the preview", "a\nbbbb\nc\n",
                       {100, 3}, "a\r\nbbb\r\n", false},
        PreviewCutCase{"a line at the line limit is whole", "a\nbbb\nc",
                       {100, 3}, "a\r\nbbb\r\nc\r\n", true},
        PreviewCutCase{"white space trimmed before the line is measured",
                       "  bbb  \n", {100, 3}, "bbb\r\n", true}));

struct PreviewCase {
  const char* what;
  std::string input;
  std::string preview;
};

class PreviewTest : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, ReadsTrimsAndEndsEveryLineWithCrLf) {
  test::TempDir dir;
  const auto file = dir.write("in.txt", GetParam().input);
  // Read with the default limits, which these short inputs stay within; only the text is compared
  // here, not `whole`.
  EXPECT_EQ(sorvika::read_preview(file).text, GetParam().preview);
}

// U+FFFD takes three bytes in UTF-8, so a text with one invalid byte replaced grows by two.
const std::string kFffd = "\xEF\xBF\xBD";

// "\r\r\n\n" holds three line ends: a lone CR, a CR LF pair and an LF. An end closes a line and
// does not open another, so "x\n" gives one line and an empty file none. The literal "a\xFF" "b\n"
// is in two pieces because a hex escape takes in all the hex digits that follow, and "b" is one.
INSTANTIATE_TEST_SUITE_P(
    Convention, PreviewTest,
    testing::Values(
        PreviewCase{"empty file", "", ""},
        PreviewCase{"three empty lines", "\n\n\n", "\r\n\r\n\r\n"},
        PreviewCase{"last line without end", "a\nb", "a\r\nb\r\n"},
        PreviewCase{"LF, CR LF and lone CR mixed", "a\r\nb\rc\nd",
                    "a\r\nb\r\nc\r\nd\r\n"},
        PreviewCase{"CR, CR LF, LF as three empty lines", "\r\r\n\n",
                    "\r\n\r\n\r\n"},
        PreviewCase{"CR LF is one line end", "x\r\n\r\ny", "x\r\n\r\ny\r\n"},
        PreviewCase{"BOM at the start is skipped", kBom + "x\n", "x\r\n"},
        PreviewCase{"BOM inside a line stays", "a" + kBom + "b",
                    "a" + kBom + "b\r\n"},
        PreviewCase{"BOM at a later line's start stays", "a\n" + kBom + "b",
                    "a\r\n" + kBom + "b\r\n"},
        PreviewCase{"only the first BOM is skipped", kBom + kBom + "x",
                    kBom + "x\r\n"},
        PreviewCase{"full-width indentation", "\u3000\u3000本文です\n",
                    "本文です\r\n"},
        PreviewCase{"inner white space stays", " a \u3000 b ",
                    "a \u3000 b\r\n"},
        PreviewCase{"invalid byte shows as U+FFFD", "a\xFF" "b\n",
                    "a" + kFffd + "b\r\n"}),
    test::CaseName());

// Every trimmed character, alone on each side of a word.
class TrimTest : public testing::TestWithParam<const char*> {};

TEST_P(TrimTest, TrimsFromBothEnds) {
  // A std::string, because two character pointers could not be joined with + below.
  const std::string space = GetParam();
  EXPECT_EQ(sorvika::trim_line(space + "字" + space), "字");
  EXPECT_EQ(sorvika::trim_line(space + space), "");
}

// The control characters are the tab, U+000B, U+000C and U+001C to U+001F; LF and CR are not here,
// being line ends. The run from U+2000 to U+200A is sampled at both ends and once between.
INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, TrimTest,
    testing::Values("\t", "\x0B", "\x0C", "\x1C", "\x1D", "\x1E", "\x1F", " ",
                    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"));

// These look blank or are invisible but are text to the trimmer. U+FEFF must stay because a
// byte-order mark is dropped only at the very start of a file, and U+001B is the direct neighbour
// of the trimmed U+001C.
TEST(Trim, KeepsCharactersOutsideTheSet) {
  for (const std::string kept :
       {"\uFEFF", "\u200B", "\u180E", "\u00AD", "\x1B", "\x7F"}) {
    EXPECT_EQ(sorvika::trim_line(kept + "a" + kept), kept + "a" + kept)
        << "U+" << std::hex << static_cast<unsigned>(kept[0]);
  }
}

// Bytes that are not whole characters at the end: trimming reads them as
// reading forwards does, a maximal ill-formed subpart at a time.
TEST(Trim, IllFormedBytesAtTheEnds) {
  // In the second case the last space goes, then the stray \x80 stops the trimming, so the U+3000
  // before it stays. Taking the last three bytes for a character without looking at what precedes
  // them would go wrong there. In the third, the final three bytes are a real U+3000 and go, while
  // the cut-short \xE3\x80 before them is kept as it is.
  const struct {
    std::string line, trimmed;
  } cases[] = {
      {"a \xE3\x80", "a \xE3\x80"},                 // a character cut short
      {"a\xE3\x80\x80\x80 ", "a\xE3\x80\x80\x80"},  // a trail byte too many
      {"\xE3\x80\xE3\x80\x80", "\xE3\x80"},          // cut short, then U+3000
      {"\x80\u3000", "\x80"},                         // a lone trail byte
      {"x\xF0\x80\x80\x80\u3000", "x\xF0\x80\x80\x80"},
      {"\u3000\xFF\u3000", "\xFF"},
      {"\xE3\x80\x80", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::trim_line(c.line), c.trimmed) << testing::PrintToString(c.line);
  }
}

// One U+FFFD per maximal ill-formed subpart.
struct InvalidCase {
  const char* what;
  std::string bytes;
  std::string replaced;
  // Byte offset of the first ill-formed sequence, or npos when the text is valid.
  std::size_t first_bad;
};

class InvalidUtf8Test : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidUtf8Test, ReplacesEachMaximalSubpartOnce) {
  EXPECT_EQ(sorvika::replace_invalid_utf8(GetParam().bytes),
            GetParam().replaced);
  // Both functions must agree on what is valid: an offset is found exactly where a replacement is
  // made.
  EXPECT_EQ(sorvika::find_invalid_utf8(GetParam().bytes), GetParam().first_bad);
}

// A subpart is as long as the bytes could still begin a valid character. \xE3\x81 could, so it
// becomes one U+FFFD when "z" follows. \xE0 must be followed by \xA0 to \xBF, so in \xE0\x80\xAF
// it stands alone, and the two trail bytes count one each: three in all. \xED\xA0 and \xF4\x90
// break off after their first byte in the same way.
INSTANTIATE_TEST_SUITE_P(
    Utf8, InvalidUtf8Test,
    testing::Values(
        InvalidCase{"valid", "aあ😀", "aあ😀", std::string::npos},
        InvalidCase{"truncated at end", "a\xE3\x81", "a" + kFffd, 1},
        InvalidCase{"truncated before ASCII", "\xE3\x81z", kFffd + "z", 0},
        InvalidCase{"truncated 4-byte", "\xF0\x9F\x98x", kFffd + "x", 0},
        InvalidCase{"overlong 2-byte", "\xC0\xAF", kFffd + kFffd, 0},
        InvalidCase{"overlong 3-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd,
                    0},
        InvalidCase{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, 0},
        InvalidCase{"above U+10FFFF", "\xF4\x90\x80\x80",
                    kFffd + kFffd + kFffd + kFffd, 0},
        InvalidCase{"stray continuation bytes", "ab\x80\x80", "ab" + kFffd + kFffd,
                    2},
        InvalidCase{"after long ASCII run", "0123456789abcdef\xFF",
                    "0123456789abcdef" + kFffd, 16}),
    test::CaseName());

struct StrictCase {
  const char* what;
  std::string bytes;
  // Counted from 1, whereas the offset counts from 0 and includes the byte-order mark.
  std::uint64_t line;
  std::uint64_t offset;
};

class StrictReadTest : public testing::TestWithParam<StrictCase> {};

// The file name is not ASCII, so the message must also carry the path in UTF-8. An exception of
// another type is not caught here and fails the test.
TEST_P(StrictReadTest, NamesFileLineAndByteOffset) {
  test::TempDir dir;
  const auto file = dir.write("本文.txt", GetParam().bytes);
  try {
    test::read_text(file);
    FAIL() << "no error for " << GetParam().what;
  } catch (const sorvika::EncodingError& e) {
    EXPECT_EQ(e.line(), GetParam().line);
    EXPECT_EQ(e.byte_offset(), GetParam().offset);
    const std::string message = e.what();
    EXPECT_NE(message.find(sorvika::path_to_utf8(file)), std::string::npos)
        << message;
    EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
    EXPECT_NE(message.find("line " + std::to_string(GetParam().line) +
                           ", byte offset " + std::to_string(GetParam().offset)),
              std::string::npos)
        << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, StrictReadTest,
    testing::Values(StrictCase{"first byte", "\xFF", 1, 0},
                    StrictCase{"second line", "ok\n\xFF", 2, 3},
                    StrictCase{"after BOM and mixed ends",
                               kBom + "a\r\nb\rc\xC0\xAF", 3, 9},
                    StrictCase{"truncated at the end", "あ\n\xE3\x81", 2, 4},
                    StrictCase{"surrogate", "x\n\n\xED\xA0\x80", 3, 3}),
    test::CaseName());

// Unlike the preview, this form keeps the line ends as the file has them, and a mark that is not
// at the start stays.
TEST(StrictRead, ValidTextComesBackUnchangedButItsMark) {
  test::TempDir dir;
  const std::string text = "一行目\r\n二行目\n" + kBom;
  EXPECT_EQ(test::read_text(dir.write("a.txt", kBom + text)), text);
}

// Only the path is looked for in the message; the rest of its wording is left open.
TEST(ReadFile, MissingFileOrFolderIsAnInputErrorNamingIt) {
  test::TempDir dir;
  for (const auto& path : {dir / "missing.txt", dir.path()}) {
    try {
      sorvika::read_preview(path);
      FAIL() << "no error";
    } catch (const sorvika::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(sorvika::path_to_utf8(path)),
                std::string::npos)
          << e.what();
    }
  }
}

// After " a " and its CR LF, the lone CR ends an empty line. The LF after "b" adds no further
// line.
TEST(ForEachLine, GivesUntrimmedLinesWithoutTheirEnds) {
  std::vector<std::string> lines;
  // Each view is copied within the callback, so the test does not depend on its bytes living
  // longer.
  sorvika::for_each_line(kBom + " a \r\n\rb\n",
                         [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{" a ", "", "b"}));
}

// An input that is not a regular file is refused at once, by the run's
// reading and by the preview's alike: a FIFO would otherwise wait for a
// writer forever (in the window, on its GUI thread), and a device would be
// read as if it were text.
struct SpecialInputCase {
  const char* what;
  test::Special kind;
  bool through_link;
  bool preview;
  // Takes precedence over `preview`; the default lets the other rows leave it out.
  bool words_file = false;  // read as own words instead
};

class SpecialInputTest : public testing::TestWithParam<SpecialInputCase> {};

TEST_P(SpecialInputTest, IsRefusedWithoutWaiting) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto node = dir / "node.txt";
  // Making a device needs root, so that case is skipped rather than failed for other users.
  if (!test::make_special(node, c.kind)) {
    GTEST_SKIP() << "cannot make a " << test::to_string(c.kind) << " here";
  }
  // The link has a name of its own, so the message shows whether the path given or its target was
  // reported.
  const auto file = c.through_link ? dir / "x.txt" : node;
  if (c.through_link) std::filesystem::create_symlink(node, file);
  // The declared return type brings the three readers to one signature; their results do not
  // matter, since a refusal is expected.
  const std::function<std::string()> read = [&] {
    if (c.words_file) return sorvika::read_words_file(file).name;
    return c.preview ? sorvika::read_preview(file).text
                     : test::read_text(file);
  };
  // The reading needs a thread of its own, so that one that blocks can be noticed. The future's
  // destructor waits for the task, which keeps `file` and `c` alive for the lambda but would hang
  // on a stuck reader.
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
#ifndef _WIN32
    // Lets a reader stuck in opening the FIFO go, so that the test ends.
    const int fd = ::open(node.c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK the open fails if nobody has the FIFO open for reading, instead of waiting
    // in turn. If it succeeds, the reader's own open returns, and closing this end gives it an end
    // of file.
    if (fd >= 0) ::close(fd);
#endif
    // The task must be over before the folder and the captured variables go.
    reading.wait();
    FAIL() << "reading waited on the " << test::to_string(c.kind);
  }
  try {
    // Rethrows on this thread what the reader threw on its own.
    reading.get();
    FAIL() << "no error";
  } catch (const sorvika::InputError& e) {
    // The whole message is compared, so the three readers must word a refusal alike.
    EXPECT_EQ(std::string(e.what()),
              test::special_input_refused(sorvika::path_to_utf8(file), c.kind,
                                          c.through_link));
  }
}

// The flags are, in order, `through_link`, `preview` and `words_file`.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialInputTest,
    testing::Values(
        SpecialInputCase{"fifo", test::Special::fifo, false, false},
        SpecialInputCase{"fifo in the preview", test::Special::fifo, false, true},
        SpecialInputCase{"link to a fifo", test::Special::fifo, true, false},
        SpecialInputCase{"link to a fifo in the preview", test::Special::fifo,
                         true, true},
        SpecialInputCase{"device", test::Special::device, false, false},
        SpecialInputCase{"device in the preview", test::Special::device, false,
                         true},
        SpecialInputCase{"socket", test::Special::socket, false, false},
        SpecialInputCase{"fifo as the words file", test::Special::fifo, false, false, true},
        SpecialInputCase{"link to a fifo as the words file", test::Special::fifo, true,
                         false, true},
        SpecialInputCase{"device as the words file", test::Special::device, false, false,
                         true}),
    test::CaseName());

}  // namespace

// Reading a file in blocks of whole lines, in every encoding: the blocks
// put together are the whole file's text, wherever the block size falls,
// errors name the same line and file offset, and each block tells the
// file's own bytes it came from.
#include "read/text_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"
#include "fs/paths.h"
#include "read/text_decoding.h"
#include "read/text_reader.h"
#include "read_text.h"
#include "test_support.h"

namespace {

using test::kBom;

// The two vectors run in parallel: entry i of first_lines is the 1-based line on which entry i of
// blocks starts. A file that yields no text, such as an empty one or one holding only its mark,
// leaves both empty.
struct BlockCase {
  const char* what;
  std::string input;
  std::size_t block_bytes;
  std::vector<std::string> blocks;
  std::vector<std::uint64_t> first_lines;
};

class TextSourceTest : public testing::TestWithParam<BlockCase> {};

// Drains the source until next() gives nothing, moving each block out. An encoding error is not
// caught here, so it would fail the calling test.
std::vector<sorvika::TextBlock> read_all(const std::filesystem::path& file,
                                         std::size_t block_bytes) {
  sorvika::TextSource source(file, sorvika::Encoding::utf8, block_bytes);
  std::vector<sorvika::TextBlock> blocks;
  while (auto block = source.next()) blocks.push_back(std::move(*block));
  return blocks;
}

TEST_P(TextSourceTest, CutsAtLineEndsOnly) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto blocks = read_all(dir.write("in.txt", c.input), c.block_bytes);
  // Texts and line numbers are gathered apart and compared as whole vectors, so a missing or extra
  // block fails as surely as a wrong one.
  std::vector<std::string> texts;
  std::vector<std::uint64_t> lines;
  for (const auto& b : blocks) {
    texts.push_back(b.text);
    lines.push_back(b.first_line);
  }
  EXPECT_EQ(texts, c.blocks);
  EXPECT_EQ(lines, c.first_lines);
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // 4 bytes

INSTANTIATE_TEST_SUITE_P(
    SmallBlocks, TextSourceTest,
    testing::Values(
        BlockCase{"empty file", "", 4, {}, {}},
        BlockCase{"only a byte-order mark", kBom, 1, {}, {}},
        BlockCase{"byte-order mark skipped, not counted", kBom + "ab\ncd\n", 2,
                  {"ab\n", "cd\n"}, {1, 2}},
        BlockCase{"byte-order mark split by the block size", kBom + "a", 1,
                  {"a"}, {1}},
        BlockCase{"a second byte-order mark is text", kBom + kBom + "a", 2,
                  {kBom + "a"}, {1}},
        BlockCase{"CR LF split between two reads stays one line end",
                  "ab\r\ncd", 3, {"ab\r\n", "cd"}, {1, 2}},
        BlockCase{"lone CR at a read's end is a line end", "ab\rcd\r", 3,
                  {"ab\r", "cd\r"}, {1, 2}},
        BlockCase{"empty lines counted across blocks", "\n\r\n\rx", 1,
                  {"\n", "\r\n", "\r", "x"}, {1, 2, 3, 4}},
        BlockCase{"4-byte character split by the block size",
                  "a" + kEmoji + "b\n" + kEmoji + "\n", 3,
                  {"a" + kEmoji + "b\n", kEmoji + "\n"}, {1, 2}},
        BlockCase{"a line longer than a block is one block",
                  "あいうえお\nか", 2, {"あいうえお\n", "か"}, {1, 2}},
        BlockCase{"short lines gather up to the block size",
                  "a\nb\nc\nd\ne", 4, {"a\nb\n", "c\nd\n", "e"}, {1, 3, 5}}));

// Lines count from 1 and offsets from 0 in the file itself, mark included: in the second case the
// mark fills bytes 0 to 2 and "a\nb\n" bytes 3 to 6, so the bad byte is at 7. For a character cut
// off by the end, the offset is that of its first byte.
struct BadCase {
  const char* what;
  std::string input;
  std::size_t block_bytes;
  std::size_t good_blocks;  // given out before the error
  std::uint64_t line;
  std::uint64_t offset;
};

class TextSourceBadByteTest : public testing::TestWithParam<BadCase> {};

TEST_P(TextSourceBadByteTest, NamesLineAndFileOffsetAsOneBlockDoes) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto file = dir.write("in.txt", c.input);
  // Reading the file whole gives the message to compare with. It stays empty if that read throws
  // no EncodingError, and the assertion below then stops the test before it compares against
  // nothing.
  std::string whole_message;
  try {
    test::read_text(file);
  } catch (const sorvika::EncodingError& e) {
    whole_message = e.what();
  }
  ASSERT_FALSE(whole_message.empty());
  sorvika::TextSource source(file, sorvika::Encoding::utf8, c.block_bytes);
  // The call that throws never reaches the increment, so this counts just the blocks handed out
  // before the error.
  std::size_t given = 0;
  try {
    while (source.next()) ++given;
    FAIL() << "no error";
  } catch (const sorvika::EncodingError& e) {
    EXPECT_EQ(given, c.good_blocks);
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.byte_offset(), c.offset);
    EXPECT_EQ(std::string(e.what()), whole_message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallBlocks, TextSourceBadByteTest,
    testing::Values(
        BadCase{"invalid byte in the last block", "ab\ncd\nef\xFF", 3, 2, 3, 8},
        BadCase{"offset counts the byte-order mark", kBom + "a\nb\n\xFF", 2, 2,
                3, 7},
        BadCase{"character cut off by the file's end", "a\r\nb\r\n\xE3\x81", 1,
                2, 3, 6},
        BadCase{"bad byte after CR LF split over reads", "ab\r\n\xFF", 3, 1, 2,
                4}));


// Nothing calls next() here, so the refusal has to come from the constructor.
TEST(TextSource, FolderOrMissingFileIsRefusedAsAnInputError) {
  test::TempDir dir;
  EXPECT_THROW(sorvika::TextSource(dir / "", sorvika::Encoding::utf8, 4),
               sorvika::InputError);
  EXPECT_THROW(sorvika::TextSource(dir / "missing.txt",
                                   sorvika::Encoding::utf8, 4),
               sorvika::InputError);
}

// Every encoding is read a block at a time, each read of 1 to 5 bytes
// cutting characters, escapes, surrogate pairs and CR LF anywhere: the
// blocks hold whole lines, give the whole file's text, and their bytes in
// the file add up to its size.
struct EncodedCase {
  const char* what;
  sorvika::Encoding encoding;
  std::string bytes;
  std::string text;              // the blocks put together
  // npos marks a case that must be read to its end. With an offset set, text is not compared,
  // because the error path skips that check.
  std::size_t bad = std::string::npos;  // the refused offset
  std::uint64_t line = 0;               // and its line
};

class EncodedBlocksTest : public testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedBlocksTest, GiveTheWholeFilesTextWhereverReadsFall) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto file = dir.write("in.txt", c.bytes);
  // Sizes 1 to 5 move the cuts through characters and escapes, while 65536 is larger than each
  // case's whole file.
  for (const std::size_t block_bytes : {1, 2, 3, 4, 5, 1 << 16}) {
    SCOPED_TRACE(block_bytes);
    sorvika::TextSource source(file, c.encoding, block_bytes);
    std::string text;
    std::uint64_t counted = 0;
    try {
      while (auto block = source.next()) {
        // At this point text holds the earlier blocks only, so this must come before the block is
        // appended.
        EXPECT_EQ(block->first_line, 1 + sorvika::count_line_ends(text));
        EXPECT_GT(block->source_bytes, 0u);
        // back() needs a block that is not empty: next() has to signal the end by giving no block,
        // not an empty one.
        const char last = block->text.back();
        // Only the block that completes the expected text may lack a line end. In the refused
        // cases that text is empty, so each block given before the error must end its line.
        EXPECT_TRUE(last == '\n' || last == '\r' ||
                    text.size() + block->text.size() == c.text.size())
            << "a block ends inside a line: " << block->text;
        text += block->text;
        // The check below decodes from the file's start, not the block alone, because ISO-2022-JP
        // carries its character set across lines: the second block of that case starts with no
        // escape of its own.
        counted += block->source_bytes;
        // The file's bytes up to this block's end, decoded whole, are the
        // text so far: each block tells exactly its own bytes.
        EXPECT_EQ(sorvika::without_bom(
                      sorvika::decode_text(c.bytes.substr(0, counted), c.encoding)
                          .text),
                  text);
      }
      EXPECT_EQ(c.bad, std::string::npos) << "no error";
      // This is not the same as counted: the file with its mark alone gives no text, yet its 2
      // bytes must be reported as read.
      EXPECT_EQ(source.bytes_read(), c.bytes.size());
    } catch (const sorvika::EncodingError& e) {
      // A case expected to succeed fails here too if it throws, as no real offset equals npos.
      EXPECT_EQ(e.byte_offset(), c.bad);
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find(
                    std::string("is not valid ") +
                    std::string(sorvika::encoding_name(c.encoding))),
                std::string::npos)
          << e.what();
      // Goes on to the next block size, past the comparison of the full text, which a refused file
      // never completes.
      continue;
    }
    EXPECT_EQ(text, c.text);
  }
}

// Writes each unit low byte first, so 猫 (U+732B) becomes 2B 73. Units are not checked, which lets
// a case hold a lone surrogate; mark is false for the case that must be refused at offset 0.
std::string le16(std::u16string_view units, bool mark = true) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (const char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// High byte first. A pair is simply two units: 😀 becomes D8 3D DE 00, which small reads cut
// between and inside its halves.
std::string be16(std::u16string_view units) {
  std::string out = "\xFE\xFF";
  for (const char16_t u : units) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

std::string le32(std::u32string_view units) {
  // The length is given because the mark holds zero bytes, at which a plain C string would end.
  std::string out("\xFF\xFE\0\0", 4);
  for (const char32_t u : units) {
    // Shifts of 0, 8, 16 and 24 put the low byte first: 😀 (U+1F600) becomes 00 F6 01 00.
    for (int k = 0; k < 4; ++k) out += static_cast<char>((u >> (8 * k)) & 0xFF);
  }
  return out;
}

using sorvika::Encoding;

// Offsets again count the mark. The odd byte follows 2 bytes of mark and 4 of "a\n", hence 6; the
// lone surrogate follows the mark and three units, hence 8. A Shift_JIS lead byte before a line
// end is refused at the lead byte itself, offset 2.
INSTANTIATE_TEST_SUITE_P(
    Encodings, EncodedBlocksTest,
    testing::Values(
        EncodedCase{"Shift_JIS lines with CR LF", Encoding::cp932,
                    "\x94\x4C\x82\xAA\r\n\x83\x4C\r\n\xB1\xDD\r", "猫が\r\nキ\r\nｱﾝ\r"},
        EncodedCase{"Shift_JIS with an ASCII trail byte", Encoding::cp932,
                    "\x83\x5C\n\x83\x5C", "ソ\nソ"},
        EncodedCase{"EUC-JP with JIS X 0212", Encoding::euc_jp,
                    "\xC7\xAD\n\x8F\xB0\xA1\n\x8E\xB1", "猫\n丂\nｱ"},
        EncodedCase{"ISO-2022-JP keeps its set across lines",
                    Encoding::iso2022_jp, "\x1B$B$\"\r\n$\"\x1B(B\n\x1B$(D0!",
                    "あ\r\nあ\n丂"},
        EncodedCase{"UTF-16LE with CR LF", Encoding::utf16le,
                    le16(u"猫\r\nが\rb\n"), "猫\r\nが\rb\n"},
        EncodedCase{"UTF-16BE with a surrogate pair", Encoding::utf16be,
                    be16(u"😀\n😀"), "😀\n😀"},
        EncodedCase{"UTF-16 with a second mark as text", Encoding::utf16le,
                    le16(u"\uFEFF猫"), "\uFEFF猫"},
        EncodedCase{"UTF-16 with its mark alone", Encoding::utf16le, le16(u""),
                    ""},
        EncodedCase{"UTF-32LE", Encoding::utf32le, le32(U"猫\r\n😀\n"),
                    "猫\r\n😀\n"},
        EncodedCase{"Shift_JIS invalid on its third line", Encoding::cp932,
                    "\x94\x4C\n\x94\x4C\r\n\x82\xA0\x80", "", 9, 3},
        EncodedCase{"Shift_JIS lead byte before a line end", Encoding::cp932,
                    "a\n\x94\nb", "", 2, 2},
        EncodedCase{"UTF-16 without its mark", Encoding::utf16le,
                    le16(u"猫\n", false), "", 0, 1},
        EncodedCase{"UTF-16 odd byte at the end", Encoding::utf16le,
                    le16(u"a\n") + "b", "", 6, 2},
        EncodedCase{"UTF-16 lone surrogate on line 2", Encoding::utf16le,
                    le16(u"a\r\n\xD83D\n"), "", 8, 2},
        EncodedCase{"ISO-2022-JP 8-bit byte on line 2", Encoding::iso2022_jp,
                    "\x1B$B$\"\n\xA4\xA2", "", 6, 2}),
    test::CaseName());

// A file rewritten while it is read would give an output of two files:
// the end of reading refuses it.
TEST(TextSource, AFileThatChangesWhileItIsReadIsRefusedAtItsEnd) {
  // The first round changes the file's size; the second keeps it, so only the modification time
  // and the content differ.
  for (const bool same_size : {false, true}) {
    SCOPED_TRACE(same_size);
    test::TempDir dir;
    const auto file = dir.write("in.txt", test::cat_lines(20));
    sorvika::TextSource source(file, sorvika::Encoding::utf8, 16);
    // The source must have begun reading before the file is rewritten, or it would simply read the
    // new content.
    ASSERT_TRUE(source.next());
    const auto modified = std::filesystem::last_write_time(file);
    if (same_size) {
      test::write_bytes(file, test::cat_lines(19) + "犬が好き\n");
      // Set after the write, which stamps its own time. Two seconds past the old time makes the
      // change visible even where the file system keeps coarse times or the rewrite follows at
      // once.
      std::filesystem::last_write_time(file, modified + std::chrono::seconds(2));
    } else {
      test::write_bytes(file, test::cat_lines(30));
    }
    try {
      // Further blocks may still come out after the rewrite; what matters is that the reading
      // cannot finish without the error.
      while (source.next()) {
      }
      FAIL() << "no error";
    } catch (const sorvika::InputError& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + sorvika::path_to_utf8(file) +
                    "\" changed while it was being read, so it was not tagged "
                    "and its earlier output was kept. Tag it again once "
                    "nothing writes to it.");
    }
  }
}

}  // namespace

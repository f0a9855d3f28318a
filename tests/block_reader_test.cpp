// Reading a file in blocks of whole lines: the blocks put together are the
// text whole-file reading gives, wherever the block size falls.
#include "read/block_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "test_support.h"
#include "read/text_reader.h"

namespace {

using test::kBom;

// blocks and first_lines run in parallel: entry i of both belongs to the same block. Line numbers
// start at 1.
struct BlockCase {
  const char* what;
  std::string input;
  std::size_t block_bytes;
  std::vector<std::string> blocks;
  std::vector<std::uint64_t> first_lines;
};

class BlockReaderTest : public testing::TestWithParam<BlockCase> {};

// Calls next() until it gives an empty optional, which marks the end of the file. An empty file
// therefore yields no blocks at all, not one empty block.
std::vector<sorvika::TextBlock> read_all(const std::filesystem::path& file,
                                         std::size_t block_bytes) {
  sorvika::TextBlockReader reader(file, sorvika::Encoding::utf8, block_bytes);
  std::vector<sorvika::TextBlock> blocks;
  while (auto block = reader.next()) blocks.push_back(std::move(*block));
  return blocks;
}

TEST_P(BlockReaderTest, CutsAtLineEndsOnly) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto blocks = read_all(dir.write("in.txt", c.input), c.block_bytes);
  std::vector<std::string> texts;
  std::vector<std::uint64_t> lines;
  for (const auto& b : blocks) {
    texts.push_back(b.text);
    lines.push_back(b.first_line);
  }
  // Comparing whole vectors also catches a missing, extra or differently cut block, which
  // comparing only the joined text would let through.
  EXPECT_EQ(texts, c.blocks);
  EXPECT_EQ(lines, c.first_lines);
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // 4 bytes

INSTANTIATE_TEST_SUITE_P(
    SmallBlocks, BlockReaderTest,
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

// line counts from 1, but offset counts from 0 in the bytes of the file, including any byte-order
// mark.
struct BadCase {
  const char* what;
  std::string input;
  std::size_t block_bytes;
  std::size_t good_blocks;  // given out before the error
  std::uint64_t line;
  std::uint64_t offset;
};

class BlockReaderBadByteTest : public testing::TestWithParam<BadCase> {};

// Reads the same file twice, first whole and then in blocks, and takes the message of the first
// error as the expected text for the second.
TEST_P(BlockReaderBadByteTest, NamesLineAndFileOffsetAsWholeReadingDoes) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto file = dir.write("in.txt", c.input);
  std::string whole_message;
  try {
    sorvika::read_strict_text(file);
  } catch (const sorvika::EncodingError& e) {
    whole_message = e.what();
  }
  // An empty message means whole-file reading accepted the input, so there would be nothing to
  // compare with.
  ASSERT_FALSE(whole_message.empty());
  sorvika::TextBlockReader reader(file, sorvika::Encoding::utf8, c.block_bytes);
  // Declared outside the try so that the handler can still see how many blocks came out before the
  // throw.
  std::size_t given = 0;
  try {
    while (reader.next()) ++given;
    FAIL() << "no error";
  } catch (const sorvika::EncodingError& e) {
    EXPECT_EQ(given, c.good_blocks);
    EXPECT_EQ(e.line(), c.line);
    EXPECT_EQ(e.byte_offset(), c.offset);
    EXPECT_EQ(std::string(e.what()), whole_message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallBlocks, BlockReaderBadByteTest,
    testing::Values(
        BadCase{"invalid byte in the last block", "ab\ncd\nef\xFF", 3, 2, 3, 8},
        BadCase{"offset counts the byte-order mark", kBom + "a\nb\n\xFF", 2, 2,
                3, 7},
        BadCase{"character cut off by the file's end", "a\r\nb\r\n\xE3\x81", 1,
                2, 3, 6},
        BadCase{"bad byte after CR LF split over reads", "ab\r\n\xFF", 3, 1, 2,
                4}));

// Size 1 is smaller than one two-byte character, so this also covers a character split by the
// block size. The expected text is UTF-8, whatever the file's encoding.
TEST(BlockReader, FileInAnotherEncodingIsDecodedAndCutIntoBlocks) {
  test::TempDir dir;
  // "あ\nい\n" in Shift_JIS.
  const auto file = dir.write("sjis.txt", "\x82\xA0\n\x82\xA2\n");
  sorvika::TextBlockReader reader(file, sorvika::Encoding::cp932, 1);
  std::vector<std::string> texts;
  while (auto block = reader.next()) texts.push_back(block->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"あ\n", "い\n"}));
}

TEST(BlockReader, FolderIsRefusedAsWholeReadingRefusesIt) {
  test::TempDir dir;
  // The constructor itself has to throw: next() is not called here, so a bad path shows up before
  // any block is asked for.
  EXPECT_THROW(sorvika::TextBlockReader(dir / "", sorvika::Encoding::utf8, 4),
               sorvika::InputError);
  EXPECT_THROW(sorvika::TextBlockReader(dir / "missing.txt",
                                        sorvika::Encoding::utf8, 4),
               sorvika::InputError);
}

}  // namespace

/*
 * Checks, pair by pair, the output file name derived from an input name, and that the two always
 * differ.
 */
#include "write/output_name.h"

#include <gtest/gtest.h>

namespace {

class OutputNameTest
    : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(OutputNameTest, InsertsTagBeforeTxtOrAppendsIt) {
  EXPECT_EQ(sorvika::output_name(GetParam().first), GetParam().second);
  EXPECT_NE(sorvika::output_name(GetParam().first), GetParam().first);
}

// Only a final .txt counts, in any letter case, and its spelling is kept: "x.txt.txt" gives
// "x.txt_TAG.txt", while "a.txt.bak" gains "_TAG.txt" whole.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNameTest,
    testing::Values(std::pair{"a.txt", "a_TAG.txt"},
                    std::pair{"x.txt.txt", "x.txt_TAG.txt"},
                    std::pair{"notes.TXT", "notes_TAG.TXT"},
                    std::pair{"notes.Txt", "notes_TAG.Txt"},
                    std::pair{"notes", "notes_TAG.txt"},
                    std::pair{"a.txt.bak", "a.txt.bak_TAG.txt"},
                    std::pair{"a_TAG.txt", "a_TAG_TAG.txt"},
                    std::pair{"日本語.txt", "日本語_TAG.txt"},
                    std::pair{".txt", "_TAG.txt"}));

}  // namespace

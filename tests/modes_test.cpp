// The ten mode labels and their typed spellings.
#include "tag/modes.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct LabelCase {
  const char* what;
  const char* text;
  // An empty optional marks text that parse_mode must turn down instead of mapping to some nearby
  // mode.
  std::optional<sorvika::Mode> mode;
};

class ModeLabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(ModeLabelTest, GivesTheKindAndDepth) {
  EXPECT_EQ(sorvika::parse_mode(GetParam().text), GetParam().mode);
}

// Segmentation is the pair true and 0, while tagging is false with its depth, so tag(3) is {false,
// 3}.
const sorvika::Mode kSeg{true, 0};
sorvika::Mode tag(int depth) { return {false, depth}; }

// "标注10" begins with the valid "标注1", so a parser that stops after one digit fails that row.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeLabelTest,
    testing::Values(LabelCase{"fenci", "分词", kSeg},
                    LabelCase{"biaozhu 1", "标注1", tag(1)},
                    LabelCase{"biaozhu 2", "标注2", tag(2)},
                    LabelCase{"biaozhu 3", "标注3", tag(3)},
                    LabelCase{"biaozhu 4", "标注4", tag(4)},
                    LabelCase{"biaozhu 5", "标注5", tag(5)},
                    LabelCase{"biaozhu 6", "标注6", tag(6)},
                    LabelCase{"biaozhu 7", "标注7", tag(7)},
                    LabelCase{"biaozhu 8", "标注8", tag(8)},
                    LabelCase{"biaozhu 9", "标注9", tag(9)},
                    LabelCase{"seg", "seg", kSeg},
                    LabelCase{"tag1", "tag1", tag(1)},
                    LabelCase{"tag9", "tag9", tag(9)},
                    LabelCase{"no depth 0", "tag0", std::nullopt},
                    LabelCase{"no depth 10", "标注10", std::nullopt},
                    LabelCase{"no upper case", "TAG1", std::nullopt},
                    LabelCase{"no empty", "", std::nullopt}),
    test::CaseName());

TEST(ModeLabels, AreTheChoosersTenInOrderAndMeanWhatTheySay) {
  const auto& labels = sorvika::mode_labels();
  // The assertion ends the test on any other size, because the loop below indexes up to labels[9].
  ASSERT_EQ(labels.size(), 10u);
  EXPECT_EQ(labels[0], "分词");
  EXPECT_EQ(sorvika::mode_from_label(labels[0]), kSeg);
  // Segmentation holds slot 0, so a label's index is also its depth: labels[3] must read "标注3" and
  // map to tag(3). Reordering the list breaks this.
  for (int depth = 1; depth <= 9; ++depth) {
    EXPECT_EQ(labels[depth], "标注" + std::to_string(depth));
    EXPECT_EQ(sorvika::mode_from_label(labels[depth]), tag(depth));
  }
}

}  // namespace

// The OK button: a whole tagging run driven through the window.
#include <optional>

#include "fs/paths.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

TEST_F(WindowTest, OkTagsEveryListedFileAndListsTheOutputs) {
  test::TempDir dir;
  std::vector<std::string> paths;
  paths.push_back(dir.write("b.txt", "走った\n").string());
  paths.push_back(dir.write("a.txt", "\u3000猫が好きです。\n\n犬\n").string());
  choose(paths);
  page->type->SetSelection(2);  // 标注2
  tag_and_wait();

  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"),
            kBom + "猫_名詞_普通名詞 が_助詞_格助詞 好き_形状詞_一般 "
                   "です_助動詞_* 。_補助記号_句点  犬_名詞_普通名詞\r\n");
  EXPECT_EQ(read_bytes(dir / "b_TAG.txt"),
            kBom + "走っ_動詞_一般 た_助動詞_*\r\n");
  EXPECT_EQ(names(page->target),
            (std::vector<std::string>{"a_TAG.txt", "b_TAG.txt"}));

  click_row(page->target, 1);
  EXPECT_EQ(preview(), "走っ_動詞_一般 た_助動詞_*\r\n");

  // The same bytes as the command line's, on a copy of the inputs.
  test::TempDir copy;
  copy.write("a.txt", read_bytes(dir / "a.txt"));
  ASSERT_EQ(test::run_command(test::shell_quote(SORVIKA_TAG_EXE) + " 标注2 " +
                              test::shell_quote(copy.utf8() + "/a.txt")),
            0);
  EXPECT_EQ(read_bytes(copy / "a_TAG.txt"), read_bytes(dir / "a_TAG.txt"));
}

// The target list names the last run's outputs, in the run's folder: a
// later choice of files elsewhere, even with a file of the same name, does
// not change what its rows show.
TEST_F(WindowTest, TheTargetListKeepsTheRunsFolderAfterANewChoice) {
  test::TempDir ran, other;
  choose(std::vector<std::string>{ran.write("a.txt", "猫\n").string()});
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  ASSERT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));

  other.write("a_TAG.txt", "another folder's file\n");
  choose(std::vector<std::string>{other.write("b.txt", "犬\n").string()});
  EXPECT_EQ(preview(), "犬\r\n");
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));
  click_row(page->target, 0);
  EXPECT_EQ(preview(), "猫_名詞\r\n");
}

TEST_F(WindowTest, SegmentationRunWritesOneOutputLinePerInputLine) {
  test::TempDir dir;
  choose(std::vector<std::string>{
      dir.write("a.txt", "猫が好き\n犬\n").string()});
  tag_and_wait();  // 分词 is the initial mode
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"),
            kBom + "猫 が 好き \r\n 犬 \r\n\r\n");
  EXPECT_EQ(status(), "Tagging complete.");
}

TEST_F(WindowTest, RunWithAnEmptyListWritesNothingAndEmptiesTheTargetList) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
  tag_and_wait();
  ASSERT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));
  std::filesystem::remove(dir / "a_TAG.txt");

  choose(std::nullopt);
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(page->target->GetItemCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

TEST_F(WindowTest, ARunStopsAtABadFileSaysWhyAndKeepsTheWindowUsable) {
  test::TempDir earlier;
  choose(std::vector<std::string>{earlier.write("x.txt", "猫").string()});
  tag_and_wait();
  ASSERT_EQ(names(page->target), (std::vector<std::string>{"x_TAG.txt"}));

  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string(),
                                  dir.write("b.txt", "猫\n\xFF").string(),
                                  dir.write("c.txt", "犬").string()});
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"x_TAG.txt"}));
  // Asked what b.txt is in, the user says UTF-8 after all.
  read_as_shown = true;
  untold_as = sorvika::Encoding::utf8;
  tag_and_wait();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].size(), 1u);
  EXPECT_EQ(asked[0][0].name, "b.txt");
  std::string reason = "\"";
  reason += dir.utf8();
  reason += "/b.txt\" is not valid UTF-8: invalid bytes at line 2, byte offset 4.";
  std::string stopped = "Tagging stopped. ";
  stopped += reason;
  EXPECT_EQ(status().substr(0, stopped.size()), stopped);
  // The whole message is shown in a message box too, not only shortened in
  // the status line.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].substr(0, reason.size()), reason);
  EXPECT_TRUE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
  // With several cores c.txt may have started before b.txt failed; then it
  // is finished, and whole.
  std::optional<std::string> c_output;
  if (std::filesystem::exists(dir / "c_TAG.txt"))
    c_output = read_bytes(dir / "c_TAG.txt");
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"x_TAG.txt"}));

  // Fix the file and run again: the window still works.
  dir.write("b.txt", "猫");
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(names(page->target),
            (std::vector<std::string>{"a_TAG.txt", "b_TAG.txt", "c_TAG.txt"}));
  if (c_output) {
    EXPECT_EQ(*c_output, read_bytes(dir / "c_TAG.txt"));
  }
}

// Ctrl+A in the dialog picks last run's outputs beside their inputs: they
// are left out and said once, and the inputs are tagged, again and again.
// A file named like an output whose input was not chosen is an input.
TEST_F(WindowTest, EarlierOutputsChosenWithTheirInputsAreLeftOut) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  dir.write("b.txt", "犬\n");
  dir.write("a_TAG.txt", "earlier a");
  dir.write("b_TAG.txt", "earlier b");
  dir.write("c_TAG.txt", "鳥");
  std::vector<std::string> all;
  for (const auto& name : test::files_in(dir)) all.push_back((dir / name).string());
  page->type->SetSelection(1);  // 标注1
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1) {
      all.clear();
      for (const auto& name : test::files_in(dir)) all.push_back((dir / name).string());
      ASSERT_EQ(all.size(), 6u);  // c_TAG_TAG.txt as well, left out now
    }
    choose(all);
    tag_and_wait();
    EXPECT_EQ(status(), run == 0 ? "Tagging complete. Left out 2 earlier outputs."
                                 : "Tagging complete. Left out 3 earlier outputs.");
    EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "猫_名詞\r\n");
    EXPECT_EQ(read_bytes(dir / "b_TAG.txt"), kBom + "犬_名詞\r\n");
    EXPECT_EQ(read_bytes(dir / "c_TAG_TAG.txt"), kBom + "鳥_名詞\r\n");
    EXPECT_EQ(read_bytes(dir / "c_TAG.txt"), "鳥");
    EXPECT_EQ(names(page->target), (std::vector<std::string>{
                                       "a_TAG.txt", "b_TAG.txt", "c_TAG_TAG.txt"}));
    EXPECT_TRUE(reported.empty());
  }
  EXPECT_EQ(test::files_in(dir).size(), 6u);
}

// The refusals that protect data stay; a run refused before any file
// started says that nothing was tagged, not that tagging stopped.
TEST_F(WindowTest, ARunRefusedBeforeAnyFileStartsSaysNothingWasTagged) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> names;
    const char* fifo;  // made in place of an output
  };
  const Case cases[] = {
      {{"a.txt", "a"}, nullptr},  // both would be a_TAG.txt
      {{"x.txt"}, "x_TAG.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front());
    std::vector<std::string> paths;
    for (const auto& name : c.names) paths.push_back(dir.write(name, "猫").string());
    if (c.fifo && !test::make_special(dir / c.fifo, test::Special::fifo)) {
      GTEST_SKIP() << "cannot make a FIFO here";
    }
    reported.clear();
    choose(paths);
    tag_and_wait();
    EXPECT_TRUE(status().starts_with("Nothing was tagged. ")) << status();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(status(), "Nothing was tagged. " + reported[0]);
    EXPECT_EQ(page->target->GetItemCount(), 0u);
  }
  EXPECT_EQ(test::files_in(dir),
            (std::vector<std::string>{"a", "a.txt", "x.txt", "x_TAG.txt"}));
}

}  // namespace

// A run's progress: counted in input bytes as outputs are written, whole
// at the end, and the command's progress line built from it.
#include "run/run_progress.h"

#include <mutex>

#include <gtest/gtest.h>

#include "run/tag_run.h"
#include "test_support.h"
#include "tiny_model.h"

namespace {

using test::kBom;

using test::tiny_model;

// Every byte of every input is counted once, a byte-order mark and an empty
// file included, however many workers share the blocks.
TEST(RunProgress, CountsEveryInputByteOnceWhateverTheJobs) {
  for (unsigned jobs : {1u, 2u, 4u}) {
    SCOPED_TRACE(jobs);
    test::TempDir dir;
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
    dir.write("a.txt", test::cat_lines(300));
    dir.write("b.txt", std::string(kBom) + test::cat_lines(5));
    dir.write("c.txt", "");
    dir.write("d.txt", std::string(kBom));
    const auto tasks = sorvika::tasks_in_folder(dir.utf8(), names);
    const std::uint64_t total = 300 * 13 + 3 + 5 * 13 + 0 + 3;
    EXPECT_EQ(sorvika::input_bytes(tasks), total);

    sorvika::RunProgress progress;
    sorvika::RunOptions options;
    options.jobs = jobs;
    options.block_bytes = 64;  // many blocks, shared between workers
    options.progress = &progress;
    sorvika::run_tagging(tiny_model(), tasks, sorvika::Mode{}, options);
    EXPECT_EQ(progress.bytes.load(), total);
    EXPECT_EQ(progress.files.load(), names.size());
  }
}

// One worker takes the files in order: as each starts, exactly the files
// before it are counted, so the count moves with the run.
TEST(RunProgress, MovesAsEachFileIsWritten) {
  test::TempDir dir;
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  const std::vector<std::uint64_t> sizes = {13 * 40, 13 * 2 + 3, 13 * 7};
  dir.write("a.txt", test::cat_lines(40));
  dir.write("b.txt", std::string(kBom) + test::cat_lines(2));
  dir.write("c.txt", test::cat_lines(7));
  sorvika::RunProgress progress;
  std::vector<std::pair<std::uint64_t, std::size_t>> at_start;
  sorvika::RunOptions options;
  options.block_bytes = 32;
  options.progress = &progress;
  options.on_start = [&](std::size_t) {
    at_start.emplace_back(progress.bytes.load(), progress.files.load());
  };
  sorvika::run_tagging(tiny_model(), sorvika::tasks_in_folder(dir.utf8(), names),
                       sorvika::Mode{}, options);
  ASSERT_EQ(at_start.size(), 3u);
  EXPECT_EQ(at_start[0], std::make_pair(std::uint64_t{0}, std::size_t{0}));
  EXPECT_EQ(at_start[1], std::make_pair(sizes[0], std::size_t{1}));
  EXPECT_EQ(at_start[2], std::make_pair(sizes[0] + sizes[1], std::size_t{2}));
  EXPECT_EQ(progress.bytes.load(), sizes[0] + sizes[1] + sizes[2]);
}

// A file in Shift_JIS is counted in its own bytes, which its size counts
// too, not in the UTF-8 it is decoded into (half as many again): the run
// reaches its last percent only when its last file is done.
TEST(RunProgress, CountsAShiftJisFileInItsOwnBytes) {
  test::TempDir dir;
  const std::string line = "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\n";  // 猫が好き
  std::string sjis;
  for (int i = 0; i < 300; ++i) sjis += line;
  dir.write("a.txt", sjis);
  dir.write("b.txt", "猫\n");
  auto tasks = sorvika::tasks_in_folder(dir.utf8(), {"a.txt", "b.txt"});
  tasks[0].encoding = sorvika::Encoding::cp932;
  const std::uint64_t total = sorvika::input_bytes(tasks);
  ASSERT_EQ(total, sjis.size() + 4);

  sorvika::RunProgress progress;
  std::vector<std::uint64_t> at_start;
  sorvika::RunOptions options;
  options.block_bytes = 64;
  options.progress = &progress;
  options.on_start = [&](std::size_t) { at_start.push_back(progress.bytes.load()); };
  sorvika::run_tagging(tiny_model(), tasks, sorvika::Mode{}, options);
  ASSERT_EQ(at_start.size(), 2u);
  EXPECT_EQ(at_start[1], sjis.size());
  EXPECT_EQ(sorvika::percent_done(at_start[1], total), 99);
  EXPECT_EQ(progress.bytes.load(), total);
}

// A file that is gone counts nothing up front; the run says what is wrong.
TEST(RunProgress, InputBytesSkipsWhatCannotBeLookedAt) {
  test::TempDir dir;
  dir.write("a.txt", "12345");
  EXPECT_EQ(sorvika::input_bytes(
                sorvika::tasks_in_folder(dir.utf8(), {"a.txt", "gone.txt"})),
            5u);
}

TEST(RunProgress, PercentRoundsDownAndStopsAtAHundred) {
  const struct {
    std::uint64_t done, total;
    int percent;
  } cases[] = {
      {0, 200, 0},   {1, 200, 0},    {199, 200, 99},
      {200, 200, 100}, {250, 200, 100}, {0, 0, 100},
      // Past what done * 100 holds in 64 bits.
      {std::uint64_t{1} << 62, std::uint64_t{1} << 63, 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::percent_done(c.done, c.total), c.percent)
        << c.done << " of " << c.total;
  }
}

TEST(RunProgress, TimeLeftOnlyOnceThePaceIsKnown) {
  const struct {
    std::uint64_t done, total;
    double elapsed;
    std::optional<double> left;
  } cases[] = {
      {0, 1000, 5.0, std::nullopt},    // nothing done yet
      {500, 1000, 0.5, std::nullopt},  // too early to tell
      {5, 1000, 5.0, std::nullopt},    // under a hundredth done
      {250, 1000, 10.0, 30.0},
      {1000, 1000, 10.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::seconds_left(c.done, c.total, c.elapsed), c.left)
        << c.done << " of " << c.total << " after " << c.elapsed << " s";
  }
}

TEST(RunProgress, LineSaysPercentFilesAndTimeLeft) {
  const struct {
    int percent;
    std::size_t done, total;
    std::optional<double> left;
    const char* line;
  } cases[] = {
      {0, 0, 10, std::nullopt, "Tagging: 0%, 0 of 10 files"},
      {47, 3, 10, 80.0, "Tagging: 47%, 3 of 10 files, about 1 min 20 s left"},
      {99, 0, 1, 0.2, "Tagging: 99%, 0 of 1 file, about 1 s left"},
      {12, 1, 2, 7384.0, "Tagging: 12%, 1 of 2 files, about 2 h 3 min left"},
      {100, 2, 2, 0.0, "Tagging: 100%, 2 of 2 files, about 0 s left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::progress_line(c.percent, c.done, c.total, c.left), c.line);
  }
}

}  // namespace

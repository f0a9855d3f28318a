// Whole runs: output bytes, naming, failures and parallel jobs.
#include "run/tag_run.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "errors.h"
#include "fs/file_identity.h"
#include "fs/paths.h"
#include "test_support.h"
#include "tiny_model.h"

namespace {

using test::kBom;
using test::files_in;
using test::read_bytes;

// The default Mode, which segments: words parted by spaces, with no tags.
const sorvika::Mode kSeg{};
// `depth` is the greatest number of feature fields put after a word: tag(1) gives A_f1 and tag(2)
// gives A_f1_f2. A word with fewer fields shows what it has, so B stays B_g1 at any depth from 1
// up.
sorvika::Mode tag(int depth) { return {false, depth}; }

#ifdef _WIN32
// Expected messages join folder and name with this, because the run shows paths with the
// platform's separator.
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

using test::tiny_model;

// Runs over `names` in `dir`, returning the indices announced.
std::vector<std::size_t> run(const test::TempDir& dir,
                             const std::vector<std::string>& names,
                             const sorvika::Mode& mode, unsigned jobs = 1,
                             std::size_t block_bytes = sorvika::kBlockBytes,
                             std::size_t piece_bytes = sorvika::kMaxPieceBytes,
                             std::size_t run_chars = sorvika::kMaxRunChars) {
  // The caller gets the indices in the order they were announced, which with several jobs need not
  // be ascending. If the run throws, this list is lost with the call, so tests that need both the
  // error and the list set up their own RunOptions.
  std::vector<std::size_t> started;
  // on_start may be called from several worker threads at once, and push_back on a shared vector
  // needs the lock.
  std::mutex m;
  sorvika::RunOptions options;
  options.jobs = jobs;
  options.block_bytes = block_bytes;
  options.piece_bytes = piece_bytes;
  options.run_chars = run_chars;
  options.on_start = [&](std::size_t i) {
    std::lock_guard lock(m);
    started.push_back(i);
  };
  sorvika::run_tagging(tiny_model(), sorvika::tasks_in_folder(dir.utf8(), names),
                       mode, options);
  return started;
}

struct ShapeCase {
  const char* what;
  std::string input;
  int depth;  // 0: segmentation
  std::string output;
};

class OutputShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(OutputShapeTest, WritesBomJoinedResultsAndCrLf) {
  test::TempDir dir;
  dir.write("in.txt", GetParam().input);
  // Depth 0 is this table's sign for segmentation; it is not passed on as a tagging depth.
  run(dir, {"in.txt"}, GetParam().depth == 0 ? kSeg : tag(GetParam().depth));
  EXPECT_EQ(read_bytes(dir / "in_TAG.txt"), GetParam().output);
}

// How the expected bytes are put together: each line gives a result, the results are joined by one
// space, and CR LF ends the file. A segmented line's result carries its own CR LF, so "AB\nC" is
// "A B \r\n", a space, "C \r\n" and the last "\r\n". A tagged line's has none, so an empty line
// between two others shows as two spaces in a row. An empty file still gets the mark and one CR
// LF.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OutputShapeTest,
    testing::Values(
        ShapeCase{"two lines", "AB\nC", 0, kBom + "A B \r\n C \r\n\r\n"},
        ShapeCase{"two lines tagged", "AB\nC", 2,
                  kBom + "A_f1_f2 B_g1 C_c1_c2\r\n"},
        ShapeCase{"empty lines first and later", "\nAB\n\nC\n", 0,
                  kBom + "\r\n A B \r\n \r\n C \r\n\r\n"},
        ShapeCase{"empty lines tagged", "\nAB\n\nC\n", 1,
                  kBom + " A_f1 B_g1  C_c1\r\n"},
        ShapeCase{"white-space-only lines", "\u3000\u3000\n \t\nAB", 0,
                  kBom + "\r\n \r\n A B \r\n\r\n"},
        ShapeCase{"white-space-only lines tagged", "\u3000\u3000\n \t\nAB", 1,
                  kBom + "  A_f1 B_g1\r\n"},
        ShapeCase{"BOM input, CR LF and CR ends", kBom + "AB\r\nC\rA", 0,
                  kBom + "A B \r\n C \r\n A \r\n\r\n"},
        ShapeCase{"indented lines are trimmed", "\u3000AB \n", 9,
                  kBom + "A_f1_f2_f3 B_g1\r\n"},
        ShapeCase{"empty file", "", 0, kBom + "\r\n"},
        ShapeCase{"empty file tagged", "", 5, kBom + "\r\n"}),
    test::CaseName());

TEST(TagRun, ReplacesEarlierOutputsAndTagsOutputsAsInputs) {
  test::TempDir dir;
  dir.write("a.txt", "AB");
  dir.write("a_TAG.txt", "old output");
  run(dir, {"a.txt"}, tag(1));
  // The second run meets an output this program wrote and must replace it, not add to it or refuse
  // it.
  run(dir, {"a.txt"}, tag(1));
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "A_f1 B_g1\r\n");
  // An output is an ordinary input: its byte order mark is dropped and not tagged as a word, and
  // it gets a name of its own with a second _TAG.
  run(dir, {"a_TAG.txt"}, kSeg);
  EXPECT_EQ(read_bytes(dir / "a_TAG_TAG.txt"),
            kBom + "A _f1 B _g1 \r\n\r\n");
  EXPECT_EQ(files_in(dir),
            (std::vector<std::string>{"a.txt", "a_TAG.txt", "a_TAG_TAG.txt"}));
}

TEST(TagRun, OutputNamesForOtherEndings) {
  test::TempDir dir;
  dir.write("notes.TXT", "A");
  dir.write("notes", "B");
#ifdef _WIN32
  // notes_TAG.txt and notes_TAG.TXT are one file there.
  EXPECT_THROW(run(dir, {"notes", "notes.TXT"}, tag(1)), sorvika::OutputError);
  return;
#endif
  // The ending is kept as the input spells it, .TXT here, and a name without one gets .txt. That
  // is why these two inputs do not collide where case is told apart.
  run(dir, {"notes", "notes.TXT"}, tag(1));
  EXPECT_EQ(read_bytes(dir / "notes_TAG.TXT"), kBom + "A_f1\r\n");
  EXPECT_EQ(read_bytes(dir / "notes_TAG.txt"), kBom + "B_g1\r\n");
  EXPECT_EQ(read_bytes(dir / "notes.TXT"), "A");
}

TEST(TagRun, InvalidSecondFileStopsTheRunAndKeepsEverythingElse) {
  test::TempDir dir;
  dir.write("a.txt", "AB");
  dir.write("b.txt", "A\nB\xFF");
  dir.write("c.txt", "C");
  dir.write("b_TAG.txt", "earlier b");
  dir.write("c_TAG.txt", "earlier c");
  std::vector<std::size_t> started;
  try {
    sorvika::RunOptions options;
    // Needs no lock: the files are expected one after the other, and the check below compares
    // their order as well.
    options.on_start = [&](std::size_t i) { started.push_back(i); };
    sorvika::run_tagging(tiny_model(),
                         sorvika::tasks_in_folder(dir.utf8(),
                                                  {"a.txt", "b.txt", "c.txt"}),
                         kSeg, options);
    FAIL() << "no error";
  } catch (const sorvika::EncodingError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(dir.utf8() + kSeparator + "b.txt"), std::string::npos) << message;
    EXPECT_NE(message.find("line 2, byte offset 3"), std::string::npos)
        << message;
  }
  // b.txt is announced before its bytes are found bad. c.txt is not, since the failure ends the
  // run before its turn.
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "A B \r\n\r\n");
  EXPECT_EQ(read_bytes(dir / "b_TAG.txt"), "earlier b");
  EXPECT_EQ(read_bytes(dir / "c_TAG.txt"), "earlier c");
  // No temporary file is left behind.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt",
                                                     "b.txt", "b_TAG.txt",
                                                     "c.txt", "c_TAG.txt"}));
}

// Read in blocks, a file is found bad only once its earlier blocks have
// been tagged: its output must still be left as it was.
TEST(TagRun, ABadByteInTheLastBlockLeavesTheEarlierOutputAndNoTemporaryFile) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "AB\nC\r\n";
  // With one job the blocks are worked through by the calling thread; with three they are shared.
  // Both ways must end with the same error and the same folder.
  for (unsigned jobs : {1u, 3u}) {
    test::TempDir dir;
    dir.write("a.txt", text + "\xE3\x81");  // a character cut off at the end
    dir.write("a_TAG.txt", "earlier");
    try {
      run(dir, {"a.txt"}, kSeg, jobs, 8);
      FAIL() << "no error";
    } catch (const sorvika::EncodingError& e) {
      EXPECT_EQ(e.line(), 81u);
      EXPECT_EQ(e.byte_offset(), text.size());
    }
    EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), "earlier");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt"}))
        << jobs << " jobs";
  }
}

// A file rewritten while the run reads it would give an output of two
// texts: it fails at the end of reading, and its earlier output stays.
// Memory that runs out while a file is worked on is said with what was
// being done and to which file, and the earlier output stays.
TEST(TagRun, RunningOutOfMemoryNamesTheFile) {
  test::TempDir dir;
  dir.write("a.txt", "猫が好き\n");
  dir.write("a_TAG.txt", "earlier");
  for (const sorvika::WorkStep at : {sorvika::WorkStep::analyse, sorvika::WorkStep::write}) {
    SCOPED_TRACE(static_cast<int>(at));
    sorvika::RunOptions options;
    options.hold = [at](sorvika::WorkStep step, std::size_t, std::size_t, std::stop_token) {
      if (step == at) throw std::bad_alloc();
    };
    try {
      sorvika::run_tagging(tiny_model(), sorvika::tasks_in_folder(dir.utf8(), {"a.txt"}), kSeg,
                           options);
      FAIL() << "no error";
    } catch (const sorvika::Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Out of memory while tagging \"" + dir.utf8() + kSeparator +
                    "a.txt\". Close other programs, or use fewer jobs or files at a time.");
    }
    EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), "earlier");
  }
}

TEST(TagRun, AnInputRewrittenDuringTheRunFailsAndKeepsTheEarlierOutput) {
  test::TempDir dir;
  const auto input = dir.write("a.txt", test::cat_lines(200000));
  dir.write("a_TAG.txt", "earlier");
  sorvika::RunOptions options;
  options.block_bytes = 1024;
  // Rewritten as its third block is written, far from the file's end.
  bool rewritten_early = false;
  options.hold = [&](sorvika::WorkStep step, std::size_t, std::size_t block,
                     std::stop_token) {
    if (step != sorvika::WorkStep::write || block != 2) return;
    rewritten_early = true;
    test::write_bytes(input, test::cat_lines(200001));
  };
  try {
    sorvika::run_tagging(tiny_model(),
                         sorvika::tasks_in_folder(dir.utf8(), {"a.txt"}), kSeg,
                         options);
    FAIL() << "no error";
  } catch (const sorvika::InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + dir.utf8() + kSeparator +
                  "a.txt\" changed while it was being read, so it was not "
                  "tagged and its earlier output was kept. Tag it again once "
                  "nothing writes to it.");
  }
  EXPECT_TRUE(rewritten_early) << "the run ended before the file was rewritten";
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), "earlier");
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt"}));
}

// The look at the inputs before a window run reads every one of them:
// a stop reaches it, and it leaves nothing to ask about.
TEST(ChooseEncodings, NamesEachInputsEncodingAndGivesUpWhenStopped) {
  test::TempDir dir;
  dir.write("a.txt", "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\n");  // Shift_JIS
  dir.write("b.txt", "猫\n");
  dir.write("c.txt", "\x1B$B$\"\x1B(B\n");  // ISO-2022-JP
  // gone.txt is not there. The look does not fail on it but gives it UTF-8; saying that a file is
  // missing is left to the run.
  const auto tasks =
      sorvika::tasks_in_folder(dir.utf8(), {"a.txt", "b.txt", "c.txt", "gone.txt"});
  // A copy, because choose_encodings writes its findings into the tasks. The second half of the
  // test starts again from the same untouched list.
  auto looked = tasks;
  EXPECT_TRUE(sorvika::choose_encodings(looked, sorvika::EncodingChoice::automatic));
  std::vector<sorvika::Encoding> encodings;
  for (const auto& t : looked) encodings.push_back(t.encoding);
  EXPECT_EQ(encodings,
            (std::vector<sorvika::Encoding>{
                sorvika::Encoding::cp932, sorvika::Encoding::utf8,
                sorvika::Encoding::iso2022_jp, sorvika::Encoding::utf8}));

  std::stop_source stop;
  // Stopped before the call, so the outcome does not depend on timing.
  stop.request_stop();
  auto stopped = tasks;
  // A value that must not survive. If a stopped look left it, a later run could read the file in
  // an encoding that nobody chose for it.
  stopped[0].encoding = sorvika::Encoding::euc_jp;  // from an earlier look
  EXPECT_FALSE(sorvika::choose_encodings(
      stopped, sorvika::EncodingChoice::automatic, sorvika::Encoding::utf8,
      stop.get_token()));
  // Every task is set back to the UTF-8 passed in, so the list holds no mixture of old and new
  // findings.
  for (const auto& t : stopped) EXPECT_EQ(t.encoding, sorvika::Encoding::utf8);
}

// The message names the path with the platform's own separator, whether
// the page listed the name in its folder or the path was given with "/".
TEST(TagRun, MissingInputIsAnInputErrorNamingItsPath) {
  test::TempDir dir;
  std::string generic = dir.utf8() + "/gone.txt";
  // On Windows the temporary folder's own path has backslashes; turning them all round gives a
  // path spelt with "/" throughout. The message still has to show the platform's separator.
  std::replace(generic.begin(), generic.end(), '\\', '/');
  const std::vector<std::pair<std::string, sorvika::TagTask>> cases = {
      {"listed", sorvika::tasks_in_folder(dir.utf8(), {"gone.txt"}).front()},
      {"given", sorvika::task_for_path(sorvika::path_from_utf8(generic))},
  };
  // The same error is expected whether the task came from a folder listing or from a single path,
  // as the two functions build their paths separately.
  for (const auto& [how, task] : cases) {
    try {
      sorvika::run_tagging(tiny_model(), {task}, kSeg);
      ADD_FAILURE() << how << ": no error";
    } catch (const sorvika::InputError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot open \"" + dir.utf8() +
                                           kSeparator + "gone.txt\""),
                std::string::npos)
          << how << ": " << e.what();
    }
  }
  // The failure leaves neither an empty output nor a temporary file.
  EXPECT_TRUE(files_in(dir).empty());
}

TEST(TagRun, FolderInTheOutputsPlaceIsAnOutputError) {
  test::TempDir dir;
  dir.write("a.txt", "A");
  // An empty folder under the very name the output would take. It must be refused, not removed to
  // make room.
  std::filesystem::create_directory(dir / "a_TAG.txt");
  try {
    run(dir, {"a.txt"}, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.utf8() + kSeparator + "a_TAG.txt"),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a_TAG.txt"));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt"}));
}

TEST(TagRun, ReadOnlyOutputIsRefusedAndKept) {
  test::TempDir dir;
  dir.write("a.txt", "A");
  const auto old = dir.write("a_TAG.txt", "OLD");
  using std::filesystem::perms;
  // Replaces all the permissions, so nobody keeps the right to write. On POSIX a rename over a
  // file asks for write permission on its folder and not on the file, so the refusal has to come
  // from looking at the file itself.
  std::filesystem::permissions(
      old, perms::owner_read | perms::group_read | perms::others_read);
  try {
    run(dir, {"a.txt"}, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.utf8() + kSeparator + "a_TAG.txt\": it is "
                                         "read-only. Make it writable"),
              std::string::npos)
        << e.what();
  }
  // Write permission is given back so that the file can be removed with the folder on systems that
  // refuse to delete a read-only one.
  std::filesystem::permissions(old, perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(read_bytes(old), "OLD");
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt"}));
}

// Past Windows' MAX_PATH of 260 characters, which its file calls refuse
// unless the long form is used.
TEST(TagRun, TagsInAFolderPastTheShortPathLimit) {
  test::TempDir dir;
  std::filesystem::path deep = dir.path();
  while (sorvika::path_to_utf8(deep).size() < 300) {
    deep /= sorvika::path_from_utf8("とても長いフォルダの名前");
  }
  // The test's own calls go through os_path, as they meet the same limit as the run. The run is
  // given the plain path and has to lengthen it for itself.
  std::filesystem::create_directories(sorvika::os_path(deep));
  test::write_bytes(sorvika::os_path(deep / "a.txt"), "A B\n");
  sorvika::run_tagging(tiny_model(),
                       sorvika::tasks_in_folder(sorvika::path_to_utf8(deep),
                                                {"a.txt"}),
                       kSeg);
  EXPECT_EQ(read_bytes(sorvika::os_path(deep / "a_TAG.txt")),
            kBom + "A B \r\n\r\n");
}

TEST(TagRun, WritesOutputsWithNamesUpToTheFileSystemsLimit) {
  // 246 and 251 bytes in, 250 and 255 bytes out: the temporary file's
  // name must not grow with the output's.
  for (const std::size_t stem : {242u, 247u}) {
    test::TempDir dir;
    const std::string input = std::string(stem, 'n') + ".txt";
    const std::string output = std::string(stem, 'n') + "_TAG.txt";
    dir.write(input, "AB");
    run(dir, {input}, kSeg);
    EXPECT_EQ(read_bytes(dir / output), kBom + "A B \r\n\r\n") << output.size();
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{input, output}));
  }
}

TEST(TagRun, ALineLongerThanMeCabTakesAtOnceIsTaggedInPieces) {
  test::TempDir dir;
  std::string line;
  std::string segmented;
  std::string tagged;
  // Grows the input and both expected texts in step until the line is just over one piece.
  // Wherever the cut falls, the joined result must have no space too many or too few.
  while (line.size() <= sorvika::kMaxPieceBytes) {
    line += "AB ";
    segmented += "A B ";
    // The space stands in front here, because tagged words are parted by spaces with none at the
    // end. The first one also serves as the space that joins this line to the C before it.
    tagged += " A_f1 B_g1";
  }
  dir.write("long.txt", "C\n" + line + "\nC\n");
  run(dir, {"long.txt"}, kSeg);
  // Compared with EXPECT_TRUE, so that a failure does not print two very long texts as EXPECT_EQ
  // would.
  EXPECT_TRUE(read_bytes(dir / "long_TAG.txt") ==
              kBom + "C \r\n " + segmented + "\r\n C \r\n\r\n");
  run(dir, {"long.txt"}, tag(1));
  EXPECT_TRUE(read_bytes(dir / "long_TAG.txt") ==
              kBom + "C_c1" + tagged + " C_c1\r\n");
}

// A line MeCab cannot analyse stops its file: the message names the file,
// the line and its length, and the earlier output stays. Z costs 30000:
// some 72,000 of them overflow MeCab's path cost, so with pieces of
// 100,000 bytes such a line fails (UniDic's pieces stay far below). Alone
// on one thread, and in a file cut into blocks that two threads share.
struct UnanalysableCase {
  const char* what;
  std::string text;
  sorvika::Mode mode;
  unsigned jobs;
  std::size_t block_bytes;
  std::string line;  // "line N (M bytes)"
};

// `n` copies of the line, each ended by a line feed, so whatever is added after them is on line n
// + 1.
std::string lines_of(const std::string& line, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line + "\n";
  return text;
}

class UnanalysableLineTest : public testing::TestWithParam<UnanalysableCase> {};

TEST_P(UnanalysableLineTest, StopsTheFileNamingItAndKeepsTheEarlierOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "MeCab keeps path costs in a long, 32 bits on Windows: "
                  "there the sum wraps instead of failing";
#endif
  const auto& c = GetParam();
  test::TempDir dir;
  dir.write("long.txt", c.text);
  dir.write("long_TAG.txt", "earlier");
  try {
    // The last two arguments raise the limits on a piece and on a run of characters to 100,000, so
    // that enough Z reach MeCab together. Even the shorter line of 80,000 comes to 2,400,000,000,
    // above the 2,147,483,647 that 32 signed bits hold.
    run(dir, {"long.txt"}, c.mode, c.jobs, c.block_bytes, 100000, 100000);
    FAIL() << "no error";
  } catch (const sorvika::AnalysisError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot tag \"" + dir.utf8() + kSeparator +
                  "long.txt\": MeCab cannot analyse " + c.line +
                  ": too long sentence. Break it into shorter lines.");
  }
  EXPECT_EQ(read_bytes(dir / "long_TAG.txt"), "earlier");
  EXPECT_EQ(files_in(dir),
            (std::vector<std::string>{"long.txt", "long_TAG.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnanalysableLineTest,
    testing::Values(
        UnanalysableCase{"one thread", "AB\n" + std::string(300000, 'Z') + "\n",
                         kSeg, 1, sorvika::kBlockBytes,
                         "line 2 (300000 bytes)"},
        UnanalysableCase{"in a block of many",
                         lines_of("AB", 50) + std::string(80000, 'Z') + "\n" +
                             lines_of("C", 50),
                         tag(1), 2, 64, "line 51 (80000 bytes)"}),
    test::CaseName());

TEST(TagRun, NeverReplacesOneOfItsOwnInputs) {
  test::TempDir dir;
  dir.write("a.txt", "A");
  dir.write("a_TAG.txt", "chosen as input");
  try {
    // The output of a.txt is a_TAG.txt, the second input. Tagging in turn would replace it before
    // it was read, so the whole list is checked first and a_TAG_TAG.txt is not made either.
    run(dir, {"a.txt", "a_TAG.txt"}, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("also an input"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), "chosen as input");
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG_TAG.txt"));
}

TEST(TagRun, SeesThroughALinkedFolderToItsOwnInputs) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  test::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  dir.write("real/a.txt", "A");
  dir.write("real/a_TAG.txt", "chosen as input");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The first task's output is real/a_TAG.txt and the second's input is link/a_TAG.txt. As text
  // the paths differ, so the clash shows only when the link is followed.
  std::vector<sorvika::TagTask> tasks = {
      sorvika::task_for_path(dir / "real/a.txt"),
      sorvika::task_for_path(dir / "link/a_TAG.txt")};
  EXPECT_THROW(sorvika::run_tagging(tiny_model(), tasks, kSeg),
               sorvika::OutputError);
  EXPECT_EQ(read_bytes(dir / "real/a_TAG.txt"), "chosen as input");
}

// Two inputs whose outputs are one file: refused before anything is
// written, naming both.
struct CollisionCase {
  const char* what;
  std::vector<std::string> names;  // in the folder; "link/" is a linked copy
  bool collide;
};

class CollisionTest : public testing::TestWithParam<CollisionCase> {};

TEST_P(CollisionTest, TwoInputsNeverShareAnOutput) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "real");
#ifndef _WIN32
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
#endif
  // Each input its own word, so that each output shows whose it is.
  const std::vector<std::string> words = {"A", "B"};
  std::vector<sorvika::TagTask> tasks;
  for (const auto& name : GetParam().names) {
    // A name under link/ is written into real/, since both are one folder, while its task keeps
    // the path through the link.
    const std::string real = name.starts_with("link/") ? name.substr(5) : name;
    // tasks.size() is the index of the input being added, because its task is pushed afterwards.
    dir.write("real/" + real, words.at(tasks.size()));
    tasks.push_back(sorvika::task_for_path(dir / (name.starts_with("link/") ? name : "real/" + name)));
  }
  if (!GetParam().collide) {
    EXPECT_NO_THROW(sorvika::run_tagging(tiny_model(), tasks, kSeg));
    EXPECT_NE(tasks[0].output, tasks[1].output);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      EXPECT_EQ(read_bytes(tasks[i].output), kBom + words[i] + " \r\n\r\n")
          << tasks[i].output;
    }
    // Counts the files that are really in the folder: two tasks with different output paths could
    // still have ended up in one file. Each comparison adds 0 or 1.
    std::size_t outputs = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir / "real")) {
      outputs += e.path().filename().string().find("_TAG") != std::string::npos;
    }
    EXPECT_EQ(outputs, tasks.size());
    return;
  }
  try {
    sorvika::run_tagging(tiny_model(), tasks, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    // Both inputs are named in the order given, spelt as in their tasks, so the user can find them
    // in the list.
    const std::string message = e.what();
    EXPECT_NE(message.find(sorvika::in_quotes(sorvika::path_to_utf8(tasks[0].input)) +
                           " and " +
                           sorvika::in_quotes(sorvika::path_to_utf8(tasks[1].input)) +
                           " would both be written to "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("nothing was tagged"), std::string::npos) << message;
  }
  // Not even the first input's output may be there: the clash is found before the work begins.
  for (const auto& e : std::filesystem::directory_iterator(dir / "real")) {
    EXPECT_EQ(e.path().filename().string().find("_TAG"), std::string::npos)
        << e.path();
  }
}

// An input without an ending gets .txt, so "a" and "a.txt" both lead to a_TAG.txt. "link/a" leads
// there too by way of the link. "a.txt" and "a.TXT" keep their endings and stay apart where case
// counts.
INSTANTIATE_TEST_SUITE_P(
    Table, CollisionTest,
    testing::Values(
        CollisionCase{"a and a txt", {"a", "a.txt"}, true},
#ifdef _WIN32
        // Windows file names ignore case: a_TAG.txt and A_TAG.txt are one
        // file. (a.txt and a.TXT themselves would be one input, given twice.)
        CollisionCase{"case only", {"a", "A.txt"}, true},
#else
        CollisionCase{"case only", {"a.txt", "a.TXT"}, false},
        CollisionCase{"outputs differ in case", {"a", "A.txt"}, false},
        CollisionCase{"through a linked folder", {"a.txt", "link/a"}, true},
#endif
        CollisionCase{"distinct", {"a.txt", "b.txt"}, false}),
    test::CaseName());

// An output name that holds a device, a FIFO or a socket, or links to one:
// the run refuses it before any output is written, and it stays as it was.
struct SpecialOutputCase {
  const char* what;
  test::Special kind;
  bool through_link;
};

class SpecialOutputTest : public testing::TestWithParam<SpecialOutputCase> {};

TEST_P(SpecialOutputTest, IsRefusedBeforeAnythingIsWritten) {
  const auto& c = GetParam();
  test::TempDir dir;
  std::filesystem::create_directory(dir / "dev");
  // A node of the test's own below the temporary folder. The system's /dev/null is not touched,
  // whatever the run does.
  const auto node = dir / "dev/null";
  // Making a device node commonly needs privileges, so a kind that cannot be made here is skipped
  // and not failed.
  if (!test::make_special(node, c.kind)) {
    GTEST_SKIP() << "cannot make a " << test::to_string(c.kind) << " here";
  }
  dir.write("a.txt", "A");
  dir.write("b.txt", "AB");
  // Either the output name is a link and the node stays in dev/, or the node itself is moved to
  // the output name.
  if (c.through_link) {
    std::filesystem::create_symlink(node, dir / "b_TAG.txt");
  } else {
    std::filesystem::rename(node, dir / "b_TAG.txt");
  }
  // status follows links, so in both forms this is the type of the node. If the run had put a
  // regular file in its place, the type afterwards would differ.
  const auto type = std::filesystem::status(dir / "b_TAG.txt").type();
  try {
    run(dir, {"a.txt", "b.txt"}, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              test::special_output_refused(dir.utf8() + "/b_TAG.txt", c.kind,
                                           c.through_link));
  }
  EXPECT_EQ(std::filesystem::status(dir / "b_TAG.txt").type(), type);
  // a.txt is first in the list and has nothing wrong with it, yet it has no output: the outputs of
  // the whole list are looked at before the first file is tagged.
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialOutputTest,
    testing::Values(
        SpecialOutputCase{"link to a device", test::Special::device, true},
        SpecialOutputCase{"device", test::Special::device, false},
        SpecialOutputCase{"fifo", test::Special::fifo, false},
        SpecialOutputCase{"link to a fifo", test::Special::fifo, true},
        SpecialOutputCase{"socket", test::Special::socket, false}),
    test::CaseName());

// An input that is a FIFO stops the run at that file, at once.
TEST(TagRun, AFifoInputIsRefusedWithoutWaiting) {
  test::TempDir dir;
  // Opening a FIFO to read waits until something opens it to write, and nothing does here. A run
  // that opened it without looking would hang the test.
  if (!test::make_special(dir / "b.txt", test::Special::fifo)) {
    GTEST_SKIP() << "cannot make a FIFO here";
  }
  dir.write("a.txt", "A");
  try {
    run(dir, {"a.txt", "b.txt"}, kSeg);
    FAIL() << "no error";
  } catch (const sorvika::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read \"" + dir.utf8() +
                                         "/b.txt\": it is a FIFO, not a "
                                         "regular file.");
  }
  // Unlike a bad output, a bad input is met when its turn comes, so the file before it is already
  // tagged and its output stays.
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "A \r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
}

// Which files are one, decided by identity where they exist (links, hard
// links, spellings of a path) and by name, with case folded where the
// folder ignores case, where they do not.
struct SameFileCase {
  const char* what;
  std::vector<std::string> files;  // made with content "A"
  std::vector<std::pair<std::string, std::string>> hard_links;  // name, of
  std::vector<std::pair<std::string, std::string>> symlinks;    // name, to
  std::vector<std::string> inputs;
  // A set value replaces the question put to the folder, so both kinds of folder can be tested on
  // any system.
  std::optional<bool> ignores_case;  // none: as the folder says
  std::string refusal;  // "" for none, else a part of the message
};

class SameFileTest : public testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTest, TellsFilesApartByIdentityAndCase) {
  const auto& c = GetParam();
  test::TempDir dir;
  for (const auto& name : c.files) dir.write(name, "A");
  for (const auto& [name, of] : c.hard_links) {
    // Takes the existing file first and the new name second, the reverse of the pairs in the
    // table.
    std::filesystem::create_hard_link(dir / of, dir / name);
  }
  for (const auto& [name, to] : c.symlinks) {
    // The target is stored as written, a bare name, and is looked up from the folder the link is
    // in. It need not exist, which the case of an output yet to be made relies on.
    std::filesystem::create_symlink(to, dir / name);
  }
  std::vector<sorvika::TagTask> tasks;
  for (const auto& name : c.inputs) {
    // Joined as text, to keep the spelling "./a.txt" that one case is about.
    tasks.push_back(sorvika::task_for_path(
        sorvika::path_from_utf8(dir.utf8() + "/" + name)));
  }
  const sorvika::FolderIgnoresCase ignores =
      c.ignores_case ? sorvika::FolderIgnoresCase(
                           [&](const std::filesystem::path&) {
                             return *c.ignores_case;
                           })
                     : sorvika::FolderIgnoresCase(sorvika::folder_ignores_case);
  const auto before = files_in(dir);
  try {
    // Runs the check by itself: the tasks are compared and nothing is tagged.
    sorvika::check_tasks(tasks, ignores);
    EXPECT_EQ(c.refusal, "") << "not refused";
  } catch (const sorvika::Error& e) {
    // Needed besides the search below, because an empty refusal is found in any message, and an
    // unexpected error would pass.
    EXPECT_NE(c.refusal, "") << e.what();
    std::string expected = c.refusal;
    // Puts the first input's path in the place of %0, and the second's in that of %1 further down,
    // as the temporary folder's name is not known when the table is built.
    const auto at = expected.find("%0");
    if (at != std::string::npos) {
      expected.replace(at, 2, sorvika::path_to_utf8(tasks[0].input));
    }
    const auto at1 = expected.find("%1");
    if (at1 != std::string::npos) {
      expected.replace(at1, 2, sorvika::path_to_utf8(tasks[1].input));
    }
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos)
        << e.what();
  }
  // The check leaves the folder as it found it, with no file made to try out its names.
  EXPECT_EQ(files_in(dir), before);
}

// Parts of the messages that several cases share. %0 and %1 stand for the paths of the first and
// second task.
const std::string kTwice =
    "\"%0\" and \"%1\" are the same file, given twice, so nothing was "
    "tagged. Give it once.";
const std::string kIsInput = "is also an input of this run";
const std::string kShared = "\"%0\" and \"%1\" would both be written to ";

// For names that exist, links and hard links have to be seen through; for outputs not yet made,
// the names are compared. If a_TAG.txt links to a b_TAG.txt that is not there, writing the first
// would create the second, so they count as one. Where case is ignored, the input A_tag.txt is the
// very file a.txt would be written to.
INSTANTIATE_TEST_SUITE_P(
    Table, SameFileTest,
    testing::Values(
        SameFileCase{"one file spelt two ways", {"a.txt"}, {}, {},
                     {"a.txt", "./a.txt"}, std::nullopt, kTwice},
#ifndef _WIN32
        // Windows compares names only, and links need a privilege there.
        SameFileCase{"one file by a hard link", {"a.txt"}, {{"c.txt", "a.txt"}},
                     {}, {"a.txt", "c.txt"}, std::nullopt, kTwice},
        SameFileCase{"one file by a link", {"a.txt"}, {}, {{"c.txt", "a.txt"}},
                     {"a.txt", "c.txt"}, std::nullopt, kTwice},
        SameFileCase{"output a hard link to an input", {"a.txt", "b.txt"},
                     {{"a_TAG.txt", "b.txt"}}, {}, {"a.txt", "b.txt"},
                     std::nullopt, kIsInput},
        SameFileCase{"output a link to an input", {"a.txt", "b.txt"}, {},
                     {{"a_TAG.txt", "b.txt"}}, {"a.txt", "b.txt"},
                     std::nullopt, kIsInput},
        SameFileCase{"output a link to another output yet to be made",
                     {"a.txt", "b.txt"}, {}, {{"a_TAG.txt", "b_TAG.txt"}},
                     {"a.txt", "b.txt"}, std::nullopt, kShared},
        SameFileCase{"outputs hard links of one file", {"a.txt", "b.txt", "x"},
                     {{"a_TAG.txt", "x"}, {"b_TAG.txt", "x"}}, {},
                     {"a.txt", "b.txt"}, std::nullopt, kShared},
#endif
        SameFileCase{"outputs differing in case, folder ignoring it",
                     {"a.txt", "A"}, {}, {}, {"A", "a.txt"}, true, kShared},
        SameFileCase{"outputs differing in case, folder telling it",
                     {"a.txt", "A"}, {}, {}, {"A", "a.txt"}, false, ""},
#ifndef _WIN32
        SameFileCase{"outputs differing in case, as the folder says",
                     {"a.txt", "A"}, {}, {}, {"A", "a.txt"}, std::nullopt, ""},
#endif
        SameFileCase{"output an input but for case, folder ignoring it",
                     {"a.txt", "A_tag.txt"}, {}, {}, {"A_tag.txt", "a.txt"},
                     true, kIsInput},
        SameFileCase{"output an input but for case, folder telling it",
                     {"a.txt", "A_tag.txt"}, {}, {}, {"A_tag.txt", "a.txt"},
                     false, ""},
        SameFileCase{"distinct files", {"a.txt", "b.txt"}, {}, {},
                     {"a.txt", "b.txt"}, std::nullopt, ""}),
    test::CaseName());

#ifndef _WIN32
// A folder ignores case when an entry's name with its case changed finds
// the same file. A hard link under the other case stands in for such a
// folder here.
struct FolderCaseCase {
  const char* what;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> hard_links;  // name, of
  bool ignores;
};

class FolderCaseTest : public testing::TestWithParam<FolderCaseCase> {};

TEST_P(FolderCaseTest, IsToldByLookingANameUpInTheOtherCase) {
  test::TempDir dir;
  for (const auto& name : GetParam().files) dir.write(name, "A");
  for (const auto& [name, of] : GetParam().hard_links) {
    std::filesystem::create_hard_link(dir / of, dir / name);
  }
  // Asks about the folder directly, with no tasks involved.
  EXPECT_EQ(sorvika::folder_ignores_case(dir.path()), GetParam().ignores);
}

// With no entry, or none with letters, there is no other case to look up and the answer is no.
// Finding a file under the other case is not enough: a.txt and A.TXT can be two files in a folder
// that tells them apart, so the two have to be the same file.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderCaseTest,
    testing::Values(
        FolderCaseCase{"empty", {}, {}, false},
        FolderCaseCase{"no letters", {"12", "猫"}, {}, false},
        FolderCaseCase{"other case missing", {"a.txt"}, {}, false},
        FolderCaseCase{"other case another file", {"a.txt", "A.TXT"}, {}, false},
        FolderCaseCase{"other case the same file", {"a.txt"},
                       {{"A.TXT", "a.txt"}}, true}),
    test::CaseName());
#endif

TEST(TagRun, EmptyListWritesNothing) {
  test::TempDir dir;
  // An empty list is no error: nothing is announced and nothing is written.
  EXPECT_TRUE(run(dir, {}, kSeg).empty());
  EXPECT_TRUE(files_in(dir).empty());
}

// A killed run's temporary files go at the next run into their folder,
// whether the output is named there or reached through a link; other
// folders are not the run's to clean.
TEST(TagRun, RemovesKilledRunsTemporariesFromItsOutputFolders) {
  test::TempDir dir;
  dir.write("a.txt", "AB");
  dir.write("b.txt", "C");
  std::filesystem::create_directory(dir / "linked");
  std::filesystem::create_directory(dir / "other");
  // Puts the same leftover into the folder of the inputs, the one reached through the link, and
  // one that has nothing to do with the run.
  for (const char* folder : {"", "linked/", "other/"}) {
    dir.write(std::string(folder) + ".sorvika-dead0000.tmp", "left");
  }
#ifndef _WIN32  // symbolic links need a privilege on Windows
  // The link's target does not exist yet. The output folder of b.txt is therefore linked/, known
  // by following the link and not by the folder its name stands in.
  std::filesystem::create_symlink(dir / "linked/b_TAG.txt", dir / "b_TAG.txt");
#endif
  run(dir, {"a.txt", "b.txt"}, kSeg);
  EXPECT_FALSE(std::filesystem::exists(dir / ".sorvika-dead0000.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir / "other/.sorvika-dead0000.tmp"));
#ifndef _WIN32
  EXPECT_FALSE(std::filesystem::exists(dir / "linked/.sorvika-dead0000.tmp"));
  // The output was written through the link, into the folder it points to.
  EXPECT_EQ(read_bytes(dir / "linked/b_TAG.txt"), kBom + "C \r\n\r\n");
#endif
}

// Parallel jobs.

std::vector<std::string> make_corpus(const test::TempDir& dir, int count) {
  std::vector<std::string> names;
  const std::string lines[] = {"AB", "", "\u3000CAB", "DG", "E_FQ A"};
  for (int i = 0; i < count; ++i) {
    std::string text;
    for (int j = 0; j <= i % 7; ++j) text += lines[(i + j) % 5] + "\n";
    // Appended rather than "f" + ...: GCC 12 warns falsely (-Wrestrict) on
    // that concatenation once inlined here.
    names.push_back(
        std::string("f").append(std::to_string(100 + i)).append(".txt"));
    dir.write(names.back(), text);
  }
  return names;
}

TEST(TagRunJobs, OutputsAreTheSameForAnyNumberOfJobs) {
  test::TempDir one, three;
  const auto names = make_corpus(one, 25);
  make_corpus(three, 25);
  for (const auto& mode : {kSeg, tag(3)}) {
    const auto started_one = run(one, names, mode, 1);
    auto started_three = run(three, names, mode, 3);
    // With three jobs the order of announcements may vary, so it is sorted. The list from one job
    // is left as it is and thereby has to be in order already.
    std::sort(started_three.begin(), started_three.end());
    EXPECT_EQ(started_one, started_three);  // each file announced once
    for (const auto& name : names) {
      // Takes off the four characters of ".txt" before adding the output's ending.
      const std::string out = name.substr(0, name.size() - 4) + "_TAG.txt";
      EXPECT_EQ(read_bytes(one / out), read_bytes(three / out)) << out;
    }
  }
}

// The run ends at its earliest failing file whatever the number of jobs:
// every file before it is written, and no file after it keeps an output or
// a temporary file, even those whose work was done first (here the bad
// file is held until all the later ones have been analysed).
TEST(TagRunJobs, EndsAtTheEarliestFailureWhateverTheJobs) {
  test::TempDir reference;
  const std::size_t kCount = 40, kBad = 6;
  auto names = make_corpus(reference, kCount);
  run(reference, names, kSeg, 1);
  for (unsigned jobs : {1u, 2u, 16u}) {
    SCOPED_TRACE(jobs);
    test::TempDir dir;
    make_corpus(dir, kCount);
    // Its bad byte is read only after its first block is written, which
    // waits (below) until later files have been analysed.
    dir.write(names[kBad], lines_of("A", 80) + "\xFF");
    dir.write(names[20], "\xFF");
    dir.write("f130_TAG.txt", "earlier");
    sorvika::RunOptions options;
    options.jobs = jobs;
    options.block_bytes = 2;  // a block a line
    std::atomic<std::size_t> later_done{0};
    options.hold = [&](sorvika::WorkStep step, std::size_t task, std::size_t block,
                       std::stop_token) {
      if (step == sorvika::WorkStep::write && task > kBad && block == 0) ++later_done;
      if (jobs > 1 && step == sorvika::WorkStep::write && task == kBad && block == 0) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (later_done < std::min<std::size_t>(jobs - 1, 4) &&
               std::chrono::steady_clock::now() < give_up) {
          std::this_thread::yield();
        }
      }
    };
    try {
      sorvika::run_tagging(tiny_model(), sorvika::tasks_in_folder(dir.utf8(), names),
                           kSeg, options);
      FAIL() << "no error";
    } catch (const sorvika::EncodingError& e) {
      EXPECT_NE(std::string(e.what()).find(names[kBad]), std::string::npos) << e.what();
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      const std::string out = "f" + std::to_string(100 + i) + "_TAG.txt";
      if (i < kBad) {
        EXPECT_EQ(read_bytes(dir / out), read_bytes(reference / out)) << out;
      } else if (i == 30) {
        EXPECT_EQ(read_bytes(dir / out), "earlier");
      } else {
        EXPECT_FALSE(std::filesystem::exists(dir / out)) << out;
      }
    }
    for (const auto& name : files_in(dir)) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    if (jobs > 1) {
      EXPECT_GE(later_done, 1u) << "no later file was analysed first";
    }
  }
}

// Stop, asked for from another thread: no file starts after it, the file
// in progress is abandoned, and what was written is whole.
TEST(TagRunJobs, StopLeavesOnlyWholeOutputs) {
  test::TempDir dir, reference;
  auto names = make_corpus(dir, 30);
  make_corpus(reference, 30);
  run(reference, names, tag(2), 1);
  dir.write("f110_TAG.txt", "earlier");
  std::stop_source stop;
  sorvika::RunOptions options;
  options.jobs = 2;
  options.stop = stop.get_token();
  options.on_start = [&](std::size_t i) {
    // The stop is asked for as file 8 is announced, from the thread about to tag it. With two jobs
    // the other thread may have taken file 9 by then, so 9 is the last that can have been started.
    if (i == 8) stop.request_stop();
  };
  const sorvika::RunResult result = sorvika::run_tagging(
      tiny_model(), sorvika::tasks_in_folder(dir.utf8(), names), tag(2), options);
  // A stop is reported in the result and not thrown, and `written` lists the files that were
  // finished.
  EXPECT_TRUE(result.stopped);
  ASSERT_LT(result.written.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string out = "f" + std::to_string(100 + i) + "_TAG.txt";
    const bool written = std::find(result.written.begin(), result.written.end(),
                                   i) != result.written.end();
    // Whether 8 and 9 were finished in time is left open. What counts is that `written` and the
    // folder agree for each file.
    if (written) {
      EXPECT_EQ(read_bytes(dir / out), read_bytes(reference / out)) << out;
    } else if (i == 10) {
      EXPECT_EQ(read_bytes(dir / out), "earlier");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / out)) << out;
    }
    if (i > 9) {
      EXPECT_FALSE(written) << "file " << i << " started after the stop";
    }
  }
  for (const auto& name : files_in(dir)) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
}

// A stop that lands inside a line is no failure: the line is given up
// between its pieces, the run says it stopped, and the file's earlier
// output stays as it was.
TEST(TagRunJobs, AStopInsideALineIsNoFailure) {
  test::TempDir dir;
  std::string line;
  while (line.size() < (8u << 20)) line += "AB C ";
  dir.write("a.txt", line + "\n");
  dir.write("a_TAG.txt", "earlier");
  for (unsigned jobs : {1u, 3u}) {
    std::stop_source stop;
    sorvika::RunOptions options;
    options.jobs = jobs;
    options.piece_bytes = 16;  // half a million pieces: long if not given up
    options.stop = stop.get_token();
    // The stop comes as the line's analysis begins.
    options.hold = [&](sorvika::WorkStep step, std::size_t, std::size_t, std::stop_token) {
      if (step == sorvika::WorkStep::analyse) stop.request_stop();
    };
    sorvika::RunResult result;
    EXPECT_NO_THROW(result = sorvika::run_tagging(
                        tiny_model(),
                        sorvika::tasks_in_folder(dir.utf8(), {"a.txt"}),
                        tag(1), options));
    EXPECT_TRUE(result.stopped) << jobs;
    EXPECT_TRUE(result.written.empty()) << jobs;
    EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), "earlier") << jobs;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.txt", "a_TAG.txt"}));
  }
}

// Threads that cannot be started: the run goes on with those that did
// (the calling thread is always one) and writes every output.
TEST(TagRunJobs, ThreadsThatCannotStartAreDoneWithout) {
  test::TempDir reference;
  const auto names = make_corpus(reference, 12);
  run(reference, names, tag(2), 1);
  for (unsigned started_before_failing : {0u, 1u, 2u}) {
    test::TempDir dir;
    make_corpus(dir, 12);
    unsigned asked = 0;
    sorvika::RunOptions options;
    // The calling thread is one of the four, so at most three more are asked for. The loop lets
    // the first, the second or the third of them fail.
    options.jobs = 4;
    options.block_bytes = 8;  // files shared by the threads that did start
    options.start_thread = [&](std::function<void()> work) {
      // With started_before_failing at 1, the first request gets a thread, the second throws, and
      // `asked` ends at 2.
      if (++asked > started_before_failing) {
        // The same error that std::thread's constructor throws when the system has no thread to
        // give.
        throw std::system_error(
            std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(work));
    };
    const sorvika::RunResult result = sorvika::run_tagging(
        tiny_model(), sorvika::tasks_in_folder(dir.utf8(), names), tag(2),
        options);
    EXPECT_EQ(asked, started_before_failing + 1);  // no retry after a failure
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.written.size(), names.size());
    for (const auto& name : names) {
      const std::string out = name.substr(0, name.size() - 4) + "_TAG.txt";
      EXPECT_EQ(read_bytes(dir / out), read_bytes(reference / out))
          << out << " with " << started_before_failing << " threads started";
    }
  }
}

// Fewer files than jobs: each file is cut into blocks that the threads
// share. Tiny blocks make many of them.
TEST(TagRunJobs, AFileCutIntoBlocksGivesTheSameBytes) {
  // Begins with an empty line, and every seventh line ends in CR LF instead of LF, so small blocks
  // have to deal with empty lines and with both line ends near their edges.
  std::string text = "\n";
  const std::string lines[] = {"AB", "", "\u3000CAB", "DG", "E_FQ A", " \t"};
  for (int i = 0; i < 300; ++i) text += lines[i % 6] + (i % 7 ? "\n" : "\r\n");
  // Besides the long text, one line without a line end and an empty file, where there is nothing
  // to share out among three threads.
  for (const std::string& input : {text, std::string("AB"), std::string()}) {
    for (const auto& mode : {kSeg, tag(3)}) {
      test::TempDir one, blocks;
      one.write("a.txt", input);
      blocks.write("a.txt", input);
      run(one, {"a.txt"}, mode, 1);
      // From a limit of one byte, less than any line of words, up to blocks of many lines. Since
      // line results are joined by single spaces, a block boundary that added or lost one would
      // show in the bytes.
      for (std::size_t block_bytes : {1, 16, 1000}) {
        run(blocks, {"a.txt"}, mode, 3, block_bytes);
        EXPECT_EQ(read_bytes(blocks / "a_TAG.txt"), read_bytes(one / "a_TAG.txt"))
            << "block size " << block_bytes << ", input of " << input.size();
      }
    }
  }
}

}  // namespace

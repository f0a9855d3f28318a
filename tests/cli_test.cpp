// sorvika-tag as a user runs it: exit status, messages and outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "fs/paths.h"
#include "sorvika_version.h"
#include "test_support.h"

namespace {

// Runs the command-line programs as real child processes and checks what a caller can observe:
// exit status, the text on each stream and the files left behind. A test makes a temporary folder,
// writes its inputs there and builds one shell command line. run_program gives that line to the
// shell, collects both streams through files kept elsewhere and hands back a Result, and
// sorvika_tag does this for one fixed program. Tables of cases drive the refusal, usage, encoding
// and layout checks. The broken-pipe checks fork and exec directly instead, because they need a
// stream whose reader is already gone.
struct Result {
  int status;
  std::string err;
  std::string out;
};

// Commands are single strings that the shell splits again, so a path joined to one without this
// would break apart at a space.
std::string quote(const std::string& s) { return test::shell_quote(s); }

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// What the program printed, with Windows' text-mode CR LF read back as LF.
std::string printed(const std::filesystem::path& file) {
#ifdef _WIN32
  // Under Wine the shell can return a moment before the program's
  // redirected files are free to read: wait for them a little.
  std::string text;
  // Attempts 0 to 50 make 51 reads with 50 pauses of 100 ms between them, so a file that stays
  // locked costs about five seconds before the last exception is passed on.
  for (int attempt = 0;; ++attempt) {
    try {
      text = test::read_bytes(file);
      break;
    } catch (const std::runtime_error&) {
      if (attempt == 50) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc". The length check
    // comes first so that a CR ending the text is kept and nothing past the end is looked at.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  return lf;
#else
  return test::read_bytes(file);
#endif
}

// Each run's printout goes to files of its own, outside the test's folder:
// under Wine a finished run's handles can outlive the shell for a moment,
// and a name reused too soon cannot be made again while they do.
Result run_program(const char* exe, const std::string& args) {
  // Static, so the folder is made on the first run and shared by every later one in this test
  // process. The counter beside it gives each run its own pair of names, starting with stderr-1
  // and stdout-1.
  static const test::TempDir captures;
  static int runs = 0;
  const std::string run = std::to_string(++runs);
  const auto err = captures / ("stderr-" + run);
  const auto out = captures / ("stdout-" + run);
  // Only the program and the two capture paths are quoted here. `args` is pasted in as it stands,
  // so callers quote their own paths, and a case can pass shell syntax such as '' or ' 3' on
  // purpose.
  const std::string command = quote(exe) + " " + args + " >" +
                              quote(sorvika::path_to_utf8(out)) + " 2>" +
                              quote(sorvika::path_to_utf8(err));
  const int status = test::run_command(command);
  // The values follow the order of Result's members: status, then standard error, then standard
  // output. Both files have to be read before they are removed below.
  Result r{status, printed(err), printed(out)};
  // The overloads taking an error code do not throw, so a capture that is still held open cannot
  // fail a test. One left behind does no harm to later runs, which use new numbers.
  std::error_code ignored;
  std::filesystem::remove(err, ignored);
  std::filesystem::remove(out, ignored);
  return r;
}

// The folder is not used: the captures go elsewhere, so listing a test's folder shows just what
// the test and the program put there.
Result sorvika_tag(const test::TempDir&, const std::string& args) {
  return run_program(SORVIKA_TAG_EXE, args);
}

// A usage error is the error and one line pointing to --help, as GNU tools
// print it: the whole help would push the error off the screen.
bool is_short_usage_error(const std::string& err) {
  const std::string hint = "Try 'sorvika-tag --help' for more.\n";
  // The hint takes one line break itself, which leaves at most two for the error. "sorvika-tag:
  // unknown option --frobnicate." and the hint make two in all; a whole help text would go over
  // three.
  return err.starts_with("sorvika-tag: ") && err.ends_with(hint) &&
         std::count(err.begin(), err.end(), '\n') <= 3;
}

TEST(SorvikaTag, TagsFilesInCodePointOrderAndSaysSo) {
  test::TempDir dir;
  dir.write("b.txt", "猫");
  dir.write("a.txt", "猫が好き");
  // b.txt is named first, so the a-then-b order expected below can only come from the program's
  // own sorting.
  const auto r = sorvika_tag(dir, "tag2 " + quote(dir.utf8() + "/b.txt") + " " +
                                      quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Given with "/", shown with the platform's own separator.
  EXPECT_EQ(r.err, "Tagging " + dir.utf8() + kSeparator + "a.txt......\nTagging " +
                       dir.utf8() + kSeparator + "b.txt......\nTagging complete.\n");
  // Outputs start with a byte order mark and end their lines with CR LF on every platform. tag2
  // joins two dictionary fields to each word with "_" and puts one space between words, none after
  // the last.
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom + "猫_名詞_普通名詞 が_助詞_格助詞 好き_形状詞_一般\r\n");
  EXPECT_EQ(test::read_bytes(dir / "b_TAG.txt"),
            test::kBom + "猫_名詞_普通名詞\r\n");
}

TEST(SorvikaTag, AcceptsTheLabelsAsModes) {
  test::TempDir dir;
  dir.write("a.txt", "猫が好き");
  const auto r = sorvika_tag(dir, "分词 " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The segmenting layout differs from the tagged one: a space follows every word, the last
  // included, and an empty line closes the file. These are the same bytes that the mode "seg"
  // gives for this text.
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom + "猫 が 好き \r\n\r\n");
}

TEST(SorvikaTag, StopsWithStatusOneAtAFailingFile) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  dir.write("b.txt", "猫\n\xFF");
  // With one job the files are taken in turn, so a.txt is finished before b.txt fails. The checks
  // below, one output present and the other absent, rest on that.
  const auto r = sorvika_tag(dir, "--jobs 1 seg " + quote(dir.utf8() + "/a.txt") +
                                      " " + quote(dir.utf8() + "/b.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sorvika-tag: \"" + dir.utf8() + kSeparator +
                       "b.txt\" is not valid UTF-8: invalid bytes at line 2, "
                       "byte offset 4."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Tagging complete."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
}

// Runs refused before anything is written, each with the message that
// names what is wrong.
struct RefusedCase {
  const char* what;
  // Adds whatever the case needs to a folder that already holds a.txt. A false return turns the
  // case into a skip, for instance where the user may not create a device.
  std::function<bool(const test::TempDir&)> make;  // false: cannot here
  std::string args;       // "%" stands for the folder
  std::string message;    // likewise
};

class RefusedRunTest : public testing::TestWithParam<RefusedCase> {};

std::string in_folder(std::string text, const test::TempDir& dir) {
  // The search goes on after the inserted path, not at its start, so a "%" in the folder's own
  // name is not expanded again, which would never end. With the folder /tmp/x, "seg %/a.txt"
  // becomes "seg /tmp/x/a.txt".
  for (auto at = text.find('%'); at != std::string::npos;
       at = text.find('%', at + dir.utf8().size())) {
    text.replace(at, 1, dir.utf8());
  }
  return text;
}

// A message as the program shows it: paths with the platform's separator.
std::string shown_in_folder(const std::string& text, const test::TempDir& dir) {
  std::string shown = in_folder(text, dir);
#ifdef _WIN32
  // Every slash in the message is turned, not just those in paths, so a case's message may hold
  // "/" only as a path separator.
  std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
  return shown;
}

TEST_P(RefusedRunTest, SaysWhyAndWritesNothing) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  if (!GetParam().make(dir)) GTEST_SKIP() << "cannot be made here";
  // Listed after `make` has run, so that a link, device or FIFO the case set up counts as already
  // there and only what the program adds shows as a difference.
  const auto before = test::files_in(dir);
  const auto r = sorvika_tag(dir, in_folder(GetParam().args, dir));
  // A refused run is a failure, status 1, and not a usage error, status 2. The line break searched
  // for after the message means that nothing may follow it on its line.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sorvika-tag: " + shown_in_folder(GetParam().message, dir) +
                       "\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::files_in(dir), before);
}

// In the first case the two paths differ as text but lead to one file, so comparing the arguments
// as strings would not find the repeat. The message shows each path as it was typed, the later one
// first.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRunTest,
    testing::Values(
        RefusedCase{"one file twice", [](const test::TempDir&) { return true; },
                    "seg %/a.txt %/./a.txt",
                    "\"%/./a.txt\" and \"%/a.txt\" are the same file, given "
                    "twice, so nothing was tagged. Give it once."},
        RefusedCase{"output links to a device",
                    [](const test::TempDir& dir) {
                      std::filesystem::create_directory(dir / "dev");
                      // A device node usually needs privileges to create. The link is made only
                      // once its target exists, and the case is skipped otherwise.
                      if (!test::make_special(dir / "dev/null",
                                              test::Special::device)) {
                        return false;
                      }
                      std::filesystem::create_symlink(dir / "dev/null",
                                                      dir / "a_TAG.txt");
                      return true;
                    },
                    "seg %/a.txt",
                    test::special_output_refused(
                        "%/a_TAG.txt", test::Special::device, true)},
        RefusedCase{"output a FIFO",
                    [](const test::TempDir& dir) {
                      // Opening a FIFO for writing waits until someone reads it, so a program that
                      // opened this output before looking at its type would hang the test instead
                      // of failing it.
                      return test::make_special(dir / "a_TAG.txt",
                                                test::Special::fifo);
                    },
                    "seg %/a.txt",
                    test::special_output_refused("%/a_TAG.txt",
                                                 test::Special::fifo)},
        RefusedCase{"input a FIFO",
                    [](const test::TempDir& dir) {
                      // Likewise for reading: the open would wait for a writer that never comes,
                      // so the kind of file has to be found out before it is opened. The a.txt in
                      // the folder plays no part in this case.
                      return test::make_special(dir / "x.txt",
                                                test::Special::fifo);
                    },
                    "seg %/x.txt",
                    test::special_input_refused("%/x.txt",
                                                test::Special::fifo)}),
    test::CaseName());

TEST(SorvikaTag, UsageErrorsExitWithTwo) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  const std::string file = quote(dir.utf8() + "/a.txt");
  // Mode names are case-sensitive and stop short of tag10. The --jobs values include ' 3' and +3,
  // which the usual C number conversions accept, so they pass only if the program checks the
  // digits itself. A missing file, an empty command line and an option without its value also
  // belong to this group.
  for (const std::string& args :
       std::vector<std::string>{"tag10 " + file, "TAG1 " + file, "seg", "",
        "--jobs 0 seg " + file, "--jobs x seg " + file,
        "--jobs ' 3' seg " + file, "--jobs +3 seg " + file,
        "--jobs -1 seg " + file, "--jobs '3 ' seg " + file,
        "--jobs '' seg " + file, "--frobnicate seg " + file,
        "--dicdir"}) {
    const auto r = sorvika_tag(dir, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(is_short_usage_error(r.err)) << args << "\n" << r.err;
  }
  // One check after the loop covers all the cases, since an output written by any of them would
  // still be there.
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

TEST(SorvikaTag, HelpVersionAndDicdir) {
  test::TempDir dir;
  auto r = sorvika_tag(dir, "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: sorvika-tag"), std::string::npos);
  r = sorvika_tag(dir, "--version");
  EXPECT_EQ(r.status, 0);
  // SORVIKA_VERSION is joined to its neighbours at compile time, so it must be a string literal.
  // The comparison is of the whole output, leaving no room for any extra line.
  EXPECT_EQ(r.out, "sorvika-tag " SORVIKA_VERSION "\n");

  dir.write("a.txt", "AB");
  r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_TINYDIC) +
                           " tag2 " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  // The tiny dictionary gives A two or more fields and B just one. tag2 prints what there is and
  // does not pad: B_g1 and not B_g1_*.
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::kBom + "A_f1_f2 B_g1\r\n");

  // The folder exists but has no dictionary in it. That is a failure of the run, status 1, unlike
  // --dicdir with no folder given, which is a usage error with status 2.
  r = sorvika_tag(dir, "--dicdir " + quote(dir.utf8()) + " seg " +
                           quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds no MeCab dictionary"), std::string::npos) << r.err;
}

// Every command that analyses text reads the options it shares with the
// others alike, and says a mistake in them in the same words.
TEST(Commands, ReadTheSharedOptionsAlike) {
  const struct {
    const char* exe;
    const char* name;
  } commands[] = {{SORVIKA_TAG_EXE, "sorvika-tag"},
                  {SORVIKA_COUNT_EXE, "sorvika-count"},
                  {SORVIKA_FIND_EXE, "sorvika-find"},
                  {SORVIKA_KEYWORDS_EXE, "sorvika-keywords"},
                  {SORVIKA_COLLOCATES_EXE, "sorvika-collocates"}};
  // Each message must be the same for every command, with only the program's name changing. The
  // long --jobs number does not fit in 64 bits, so it also checks that an overflow is reported as
  // out of range and not wrapped into a valid count.
  const struct {
    std::string args;
    std::string message;
  } mistakes[] = {
      {"--jobs 0", "--jobs takes a whole number from 1 to 1024."},
      {"--jobs 2x", "--jobs takes a whole number from 1 to 1024."},
      {"--jobs 99999999999999999999", "--jobs takes a whole number from 1 to 1024."},
      {"--encoding latin1",
       "unknown encoding \"latin1\"; --encoding takes auto, utf-8, cp932, shift_jis, euc-jp, "
       "iso-2022-jp, utf-16 or utf-32."},
      {"--dicdir " + quote(""), "--dicdir needs a folder."},
      {"--words", "--words needs a value."},
      {"--frobnicate --version", "unknown option --frobnicate."},
      {"--engine fast", "unknown engine \"fast\"; --engine takes sorvika or mecab."},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    // Options are read from left to right and --version ends the reading, so the unknown option
    // after it is not reported. The table above holds the opposite order, "--frobnicate
    // --version", where the unknown option comes first and wins.
    const Result version = run_program(command.exe, "--jobs 2 --version --frobnicate");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(command.name) + " " SORVIKA_VERSION "\n");
    for (const auto& mistake : mistakes) {
      // The mistake comes after an ordinary argument, and standard error must hold the usage error
      // alone. So the options are judged before anything is said about a.txt.
      const Result r = run_program(command.exe, "a.txt " + mistake.args);
      EXPECT_EQ(r.status, 2) << mistake.args;
      // Stricter than is_short_usage_error: the entire text has to match, with the program's own
      // name both at the start and in the hint.
      EXPECT_EQ(r.err, std::string(command.name) + ": " + mistake.message + "\nTry '" +
                           command.name + " --help' for more.\n")
          << mistake.args;
      EXPECT_EQ(r.out, "") << mistake.args;
    }
  }
}

// MeCab's own analysis, chosen with --engine mecab, writes the same bytes
// as the default engine, in a mode, a layout and a count.
TEST(Commands, EitherEngineWritesTheSameBytes) {
  test::TempDir dir;
  // The text mixes what two analysers might split or count differently: full-width letters and
  // space, plain digits, an empty line, half-width katakana and an emoji, which takes four bytes
  // in UTF-8.
  dir.write("a.txt", "猫が好きだ。 ＡＢＣ　123の本を読んでいる\n\nカーネルメッセージ、ｱｲｳｴｵ😀\n");
  const std::string file = quote(dir.utf8() + "/a.txt");
  for (const std::string args : {"tag9 ", "seg ", "--layout table "}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(sorvika_tag(dir, args + file).status, 0);
    // Read before the second run, which writes to the same name. The layout decides that name: a
    // table goes to a_TAG.csv, the other two to a_TAG.txt.
    const std::string ours = test::read_bytes(dir / (args == "--layout table " ? "a_TAG.csv" : "a_TAG.txt"));
    // This has to be an ASSERT: after a failed run the first engine's file would still be in
    // place, and comparing it with itself would pass.
    ASSERT_EQ(sorvika_tag(dir, "--engine mecab " + args + file).status, 0);
    EXPECT_EQ(test::read_bytes(dir / (args == "--layout table " ? "a_TAG.csv" : "a_TAG.txt")), ours);
  }
  const Result ours = run_program(SORVIKA_COUNT_EXE, "--columns lemma,pos " + file);
  const Result mecab = run_program(SORVIKA_COUNT_EXE, "--engine mecab --columns lemma,pos " + file);
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(mecab.out, ours.out);
}

TEST(SorvikaTag, LayoutsWithUniDicsFieldNames) {
  test::TempDir dir;
  // The empty second line shows how each layout treats a line without words, and the last line has
  // no line break of its own.
  dir.write("a.txt", "猫が好き\n\n犬");
  const std::string file = quote(dir.utf8() + "/a.txt");
  auto r = sorvika_tag(dir, "--columns lemma,pron " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Tagging " + dir.utf8() + kSeparator + "a.txt......\nTagging complete.\n");
  // --columns without --layout gives the line layout. Just the columns asked for appear, in the
  // order given, so the surface is missing here. The empty input line stays as an empty output
  // line.
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom + "猫_ネコ が_ガ 好き_スキ\r\n\r\n犬_イヌ\r\n");

  r = sorvika_tag(dir, "--jobs 1 --layout table " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.csv"),
            test::kBom +
                "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu\r\n"
                "1,猫,猫,名詞-普通名詞-一般,*,*,ネコ,ネコ,和\r\n"
                "1,が,が,助詞-格助詞,*,*,ガ,ガ,和\r\n"
                "1,好き,好き,形状詞-一般,*,*,スキ,スキ,和\r\n"
                "3,犬,犬,名詞-普通名詞-一般,*,*,イヌ,イヌ,和\r\n");

  r = sorvika_tag(dir, "--layout lines " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --columns the line layout falls back to surface, lemma and pos, as in 猫_猫_名詞-普通名詞-一般.
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom +
                "猫_猫_名詞-普通名詞-一般 が_が_助詞-格助詞 好き_好き_形状詞-一般\r\n"
                "\r\n犬_犬_名詞-普通名詞-一般\r\n");
}

TEST(SorvikaTag, LayoutUsageErrorsWriteNothing) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  const std::string file = quote(dir.utf8() + "/a.txt");
  // Column names are checked against the dictionary in use. The first case lists UniDic's names;
  // the last asks for lemma, valid there, on the tiny dictionary, whose fields have no names and
  // are offered as f0, f1 and so on. Most messages here are fragments, so they are searched for,
  // not compared whole.
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--columns surface,lemmma " + file,
       "Unknown column \"lemmma\". The columns are: surface, line, pos, pos1, "
       "pos2, pos3, pos4, cType, cForm, lForm, lemma, orth, pron, orthBase, "
       "pronBase, goshu, iType, iForm, fType, fForm, iConType, fConType, type, "
       "kana, kanaBase, form, formBase, aType, aConType, aModType, lid, "
       "lemma_id."},
      {"--layout table --columns " + quote("") + " " + file, "The column list is empty"},
      {"--columns lemma,surface,lemma " + file, "\"lemma\" is given twice"},
      {"--layout table tag3 " + file, "give either a MODE or --layout"},
      {"--columns lemma 分词 " + file, "give either a MODE or --layout"},
      {"--layout tables " + file, "--layout takes lines, table or workbook, not \"tables\""},
      {"--layout lines", "no FILE given"},
      {"--columns", "--columns needs a value"},
      {std::string("--dicdir ") + quote(SORVIKA_TINYDIC) + " --columns lemma " +
           file,
       "Unknown column \"lemma\". The columns are: surface, line, pos, f0, f1, "
       "..."},
  };
  for (const auto& c : cases) {
    const auto r = sorvika_tag(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_TRUE(is_short_usage_error(r.err)) << c.args << "\n" << r.err;
  }
  // Comparing the whole folder also catches a stray .csv or workbook, without naming each output a
  // layout could make.
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"a.txt"}));
}

// Own words on the tiny dictionary's words, with UniDic's field names: each is one token with the fields of
// its like word and its own orth, lemma and reading, in the modes and in
// both layouts.
TEST(SorvikaTag, OwnWordsAreOneTokenInEveryModeAndLayout) {
  test::TempDir dir;
  // Keeps the cache written for this run out of the user's own. It can be inside the test's folder
  // because this test never lists that folder.
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  // QQ stands inside AQQB and RR at the end of GRR, so both own words must be cut out of a longer
  // run of letters. The space only separates and makes no token.
  dir.write("a.txt", "AQQB GRR\n");
  // A row is the surface, the like word, then an optional reading and an optional lemma. Row 1
  // gives a reading only, so its lemma becomes QQ; row 2 leaves the reading empty and gives the
  // lemma アール. Row 3 repeats QQ with another like word and must lose to row 1.
  const auto words = dir.write("w.csv", "QQ,A,キュー\nRR,D,,アール\nQQ,B\n");
  struct Case {
    const char* args;
    const char* output;
    std::string bytes;
  };
  // In tag9, QQ has A's f1, f2, f3, three "*", the reading キュー, the lemma QQ and the orth QQ: nine
  // fields. RR copies D, whose first two fields are empty, hence the run of underscores before x;
  // with no reading given it shows "*" there. Dictionary words keep their shorter lists in the
  // modes, but a named column they lack is filled with "*".
  const std::vector<Case> cases = {
      {"seg", "a_TAG.txt", "A QQ B G RR \r\n\r\n"},
      {"tag1", "a_TAG.txt", "A_f1 QQ_f1 B_g1 G_a RR_\r\n"},
      {"tag9", "a_TAG.txt",
       "A_f1_f2_f3 QQ_f1_f2_f3_*_*_*_キュー_QQ_QQ B_g1 G_a_b\"_c "
       "RR___x_*_*_*_*_アール_RR\r\n"},
      {"--layout lines --columns surface,pos1,lemma,pron", "a_TAG.txt",
       "A_f1_*_* QQ_f1_QQ_キュー B_g1_*_* G_a_*_* RR__アール_*\r\n"},
      {"--layout table --columns line,surface,pos1,lemma,orth", "a_TAG.csv",
       "line,surface,pos1,lemma,orth\r\n1,A,f1,*,*\r\n1,QQ,f1,QQ,QQ\r\n1,B,g1,*,*\r\n"
       "1,G,a,*,*\r\n1,RR,,アール,RR\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_WORDSDIC) +
                                        " --words " + quote(sorvika::path_to_utf8(words)) +
                                        " " + c.args + " " + quote(dir.utf8() + "/a.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_bytes(dir / c.output), test::kBom + c.bytes) << c.args;
    // The kept duplicate is named, and the run says its words were used.
    EXPECT_EQ(r.err, "sorvika-tag: \"w.csv\" row 3: \"QQ\" is also on row 1; row 1 is "
                     "used.\nTagging " + dir.utf8() + kSeparator + "a.txt......\nsorvika-tag: Own "
                     "words used: 2.\nTagging complete.\n")
        << c.args;
  }
}

TEST(SorvikaTag, BadWordsFileIsAUsageErrorAndWritesNothing) {
  test::TempDir dir;
  // The cache apart: the dictionary's check may remember a pass there.
  const test::TempDir cache_home;
  const test::ScopedCacheHome cache(cache_home.utf8());
  dir.write("a.txt", "AB");
  // bad.csv has three faulty rows, yet two problems are expected: the like word in row 3 is not
  // reported while there are surfaces to correct. like.csv holds that same row alone, and then its
  // message appears.
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"bad.csv", ",A\nX Y,A\nZ,AB\n",
       "sorvika-tag: The words file \"bad.csv\" has 2 problems, so nothing was "
       "tagged:\n  row 1: the surface is empty.\n  row 2: the surface \"X Y\" holds "
       "white space or a control character, which MeCab cannot hold in a word.\n"},
      {"like.csv", "Z,AB\n",
       "sorvika-tag: The words file \"like.csv\" has a problem, so nothing was "
       "tagged:\n  row 1: the like word \"AB\" is not one word of the dictionary: it "
       "splits as A / B. Give one word of the same kind.\n"},
  };
  for (const auto& c : cases) {
    const auto words = dir.write(c.name, c.bytes);
    const auto r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_WORDSDIC) +
                                        " --words " + quote(sorvika::path_to_utf8(words)) +
                                        " seg " + quote(dir.utf8() + "/a.txt"));
    EXPECT_EQ(r.status, 2) << c.name;
    // The status is that of a usage error, but the text is compared whole and has no line pointing
    // to --help: the mistake is in the file, not in the command.
    EXPECT_EQ(r.err, c.message);
  }
  const auto r = sorvika_tag(dir, "--words " + quote(dir.utf8() + "/missing.csv") +
                                      " seg " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Cannot read the words file"), std::string::npos) << r.err;
  const auto folder = sorvika_tag(dir, "--words " + quote(dir.utf8()) + " seg " +
                                           quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("is a folder, not a words file."), std::string::npos)
      << folder.err;
  // The two words files are there because the test wrote them. No a_TAG.txt may appear after any
  // of the four runs.
  EXPECT_EQ(test::files_in(dir),
            (std::vector<std::string>{"a.txt", "bad.csv", "like.csv"}));
}


}  // namespace

// The same text in each encoding the command reads, and its UTF-8 output.
struct EncodedCase {
  const char* what;
  // Text with zero bytes needs its length spelled out, or it would end at the first one: the
  // UTF-16LE case has 2 bytes of mark and 10 units of 2 bytes, 22 in all. Literals are split where
  // a letter such as "c" follows a hex escape, since it would otherwise be read as part of the
  // number.
  std::string bytes;
  const char* option;
  const char* read_as;  // the progress line's note, or "" for UTF-8
  // Cases that give four values get this default. ①㈱Ⅱ are in CP932 but not in plain Shift_JIS, and
  // the bytes 81 60 must come out as ～, the CP932 reading, so the cases tell the two tables apart.
  std::string utf8 = "猫が好き。\n①㈱Ⅱ～";  // the same text in UTF-8
};

class SorvikaTagEncodingTest : public testing::TestWithParam<EncodedCase> {};

// 猫が好き。\n①㈱Ⅱ～ in each; EUC-JP and ISO-2022-JP have no ①㈱Ⅱ.
INSTANTIATE_TEST_SUITE_P(
    Encodings, SorvikaTagEncodingTest,
    testing::Values(
        EncodedCase{"Shift_JIS read by auto",
                    "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\x81\x42\n"
                    "\x87\x40\x87\x8A\x87\x55\x81\x60",
                    "--encoding auto", " (read as Shift_JIS)"},
        EncodedCase{"Shift_JIS read as cp932",
                    "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\x81\x42\n"
                    "\x87\x40\x87\x8A\x87\x55\x81\x60",
                    "--encoding shift_jis", " (read as Shift_JIS)"},
        EncodedCase{"UTF-16LE read by auto",
                    std::string("\xFF\xFE\x2B\x73\x4C\x30\x7D\x59\x4D\x30\x02\x30"
                                "\n\0\x60\x24\x31\x32\x61\x21\x5E\xFF", 22),
                    "--encoding auto", " (read as UTF-16LE)"},
        EncodedCase{"UTF-8 under auto is UTF-8",
                    "猫が好き。\n①㈱Ⅱ～", "--encoding auto", ""},
        EncodedCase{"Shift_JIS names and places without kana read by auto",
                    "\x8ER\x93" "c\x91\xBE\x98Y\n\x97\xE9\x96\xD8\x88\xEA\x98Y\n"
                    "\x93\x8C\x8B\x9E\x93s\x90\xE7\x91\xE3\x93" "c\x8B\xE6\n",
                    "--encoding auto", " (read as Shift_JIS)",
                    "山田太郎\n鈴木一郎\n東京都千代田区\n"},
        EncodedCase{"Shift_JIS half-width katakana read by auto",
                    "\xBA\xDD\xC6\xC1\xCA\n", "--encoding auto",
                    " (read as Shift_JIS)", "ｺﾝﾆﾁﾊ\n"}),
    test::CaseName());

TEST_P(SorvikaTagEncodingTest, WritesTheOutputOfTheSameTextInUtf8) {
  test::TempDir dir;
  dir.write("a.txt", GetParam().bytes);
  dir.write("u.txt", GetParam().utf8);
  const std::string a = dir.utf8() + kSeparator + "a.txt";
  auto r = sorvika_tag(dir, std::string(GetParam().option) + " tag2 " + quote(a));
  EXPECT_EQ(r.status, 0) << r.err;
  // The note comes straight after the dots. For UTF-8 it is an empty string, so the line is the
  // ordinary one.
  EXPECT_EQ(r.err, "Tagging " + a + "......" + GetParam().read_as +
                       "\nTagging complete.\n");
  // The reference output is made by the program itself from the UTF-8 twin, so this test compares
  // two runs and does not depend on how the dictionary splits the text.
  r = sorvika_tag(dir, "tag2 " + quote(dir.utf8() + "/u.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::read_bytes(dir / "u_TAG.txt"));
}

struct EncodingRefusal {
  const char* what;
  std::string bytes;
  const char* option;
  std::string message;  // after the quoted file name
};

class SorvikaTagRefusalTest : public testing::TestWithParam<EncodingRefusal> {};

std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned x = 12345;
  for (char& c : bytes) {
    // Unsigned arithmetic wraps, so the fixed start value gives the same bytes everywhere. The top
    // byte is taken because the low bits of such a generator repeat quickly. It begins D3 A7 D6
    // 0D: D3 A7 is a valid UTF-8 pair, D6 needs a continuation byte and 0D is none, hence the
    // expected offset 2.
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// 猫が好き。 in Shift_JIS, a line of it, a byte no table has, and more.
const std::string kShiftJisLine = "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\x81\x42";

INSTANTIATE_TEST_SUITE_P(
    Files, SorvikaTagRefusalTest,
    testing::Values(
        EncodingRefusal{
            "Shift_JIS without --encoding names it and the option",
            kShiftJisLine + "\n" + kShiftJisLine, "",
            " is not valid UTF-8: invalid bytes at line 1, byte offset 0. It "
            "looks like Shift_JIS; to read it as Shift_JIS, use --encoding auto "
            "(or save it as UTF-8).\n"},
        EncodingRefusal{"random bytes under auto", random_bytes(4096),
                        "--encoding auto",
                        " is not valid UTF-8: invalid bytes at line 1, byte "
                        "offset 2.\n"},
        EncodingRefusal{"Latin-1 under auto",
                        "Le caf\xE9 \xE9tait tr\xE8s chaud \xE0 Z\xFCrich.\n",
                        "--encoding auto",
                        " is not valid UTF-8: invalid bytes at line 1, byte "
                        "offset 6.\n"},
        EncodingRefusal{"Shift_JIS with an invalid byte in its middle under auto",
                        kShiftJisLine + "\r\n" + kShiftJisLine + "\x80" +
                            kShiftJisLine,
                        "--encoding auto",
                        " is not valid Shift_JIS: invalid bytes at line 2, byte "
                        "offset 22.\n"},
        EncodingRefusal{"UTF-16 without its mark",
                        std::string("\x2B\x73\xFF\x5E", 4), "--encoding utf-16",
                        " is not valid UTF-16LE: invalid bytes at line 1, byte "
                        "offset 0.\n"}),
    test::CaseName());

TEST_P(SorvikaTagRefusalTest, RefusesAndWritesNothing) {
  test::TempDir dir;
  dir.write("a.txt", GetParam().bytes);
  const std::string a = dir.utf8() + kSeparator + "a.txt";
  // An empty option leaves just a leading space, which the shell drops, so that case runs with no
  // --encoding at all.
  const auto r = sorvika_tag(
      dir, std::string(GetParam().option) + " --jobs 1 seg " + quote(a));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sorvika-tag: \"" + a + "\"" + GetParam().message),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("choose it again"), std::string::npos) << r.err;
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"a.txt"});
}

TEST(SorvikaTag, RefusesAnEncodingItDoesNotRead) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  // In the second case --encoding takes the next word, "seg", as its value, so it is refused as an
  // encoding and the mode is never seen.
  for (const std::string args : {"--encoding latin1 seg ", "--encoding seg "}) {
    const auto r = sorvika_tag(dir, args + quote(dir.utf8() + "/a.txt"));
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(is_short_usage_error(r.err)) << args << "\n" << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

namespace {

// A second run over a folder, as a user repeats one: the folder's .txt
// files are the inputs, and last run's outputs are left out, not refused.
TEST(SorvikaTag, AFolderTaggedTwiceLeavesOutTheEarlierOutputs) {
  test::TempDir dir;
  dir.write("b.txt", "猫");
  dir.write("a.TXT", "猫が好き");
  dir.write("notes.md", "猫");
  dir.write(".hidden.txt", "猫");
  std::filesystem::create_directory(dir / "sub");
  dir.write("sub/c.txt", "猫");
  const std::string folder = quote(dir.utf8());
  // Chosen from the folder are a.TXT, as the extension's case does not matter, and b.txt. The .md
  // file, the hidden file and everything in the subfolder are passed over.
  auto r = sorvika_tag(dir, "tag2 " + folder);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Tagging " + dir.utf8() + kSeparator + "a.TXT......\nTagging " +
                       dir.utf8() + kSeparator + "b.txt......\nTagging complete.\n");
  const std::vector<std::string> once = test::files_in(dir);
  // The output keeps the input's extension as written, so a.TXT gives a_TAG.TXT. The subfolder is
  // listed by name only, which is why its contents get a check of their own at the end.
  EXPECT_EQ(once, (std::vector<std::string>{".hidden.txt", "a.TXT", "a_TAG.TXT",
                                            "b.txt", "b_TAG.txt", "notes.md", "sub"}));
  const std::string a = test::read_bytes(dir / "a_TAG.TXT");
  const std::string b = test::read_bytes(dir / "b_TAG.txt");
  EXPECT_EQ(b, test::kBom + "猫_名詞_普通名詞\r\n");

  r = sorvika_tag(dir, "tag2 " + folder);
  ASSERT_EQ(r.status, 0) << r.err;
  // The two are a_TAG.TXT and b_TAG.txt, which now also match the folder's choice of .txt files.
  // Taken as inputs, they would add files such as b_TAG_TAG.txt and the listing below would
  // differ.
  EXPECT_NE(r.err.find("sorvika-tag: Left out 2 earlier outputs.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(test::files_in(dir), once);
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.TXT"), a);
  EXPECT_EQ(test::read_bytes(dir / "b_TAG.txt"), b);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / "c_TAG.txt"));
}

// Which named files are left out: only a mode's output of another chosen
// input, whatever this run writes. A file merely named like an output is
// tagged as before.
TEST(SorvikaTag, LeavesOutOnlyTheOutputsOfChosenInputs) {
  struct Case {
    std::vector<std::string> files;
    const char* left_out;  // the line said, or "" for none
    std::vector<std::string> tagged;
    const char* run = "seg";
  };
  // A name counts as an earlier output only if the file it would come from was also chosen. With
  // a.txt, a_TAG.txt and a_TAG_TAG.txt, the third comes from the second, which is itself left out,
  // and both are counted. x_TAG.txt alone has no x.txt beside it, so it is an ordinary input.
  const std::vector<Case> cases = {
      {{"a.txt", "a_TAG.txt"}, "Left out 1 earlier output.", {"a.txt"}},
      {{"a.txt", "a_TAG.txt", "a_TAG_TAG.txt"}, "Left out 2 earlier outputs.", {"a.txt"}},
      {{"x_TAG.txt"}, "", {"x_TAG.txt"}},
      {{"a.txt", "b_TAG.txt"}, "", {"a.txt", "b_TAG.txt"}},
      // A layout run after a mode run: a_TAG.txt is no input of a_TAG_TAG.csv.
      {{"a.txt", "a_TAG.txt"}, "Left out 1 earlier output.", {"a.txt"}, "--layout table"},
      {{"a.txt", "a_TAG.txt"}, "Left out 1 earlier output.", {"a.txt"}, "--layout workbook"},
      {{"a.txt", "a_TAG.txt"}, "Left out 1 earlier output.", {"a.txt"}, "--layout lines"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string args = c.run;
    for (const auto& f : c.files) {
      // Every file has the same content, so the program can tell an earlier output by its name
      // alone.
      dir.write(f, "猫");
      args += ' ';
      args += quote(dir.utf8() + "/" + f);
    }
    const auto r = sorvika_tag(dir, args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
    std::string expected;
    // An empty string has the terminator as its first character, so nothing is added for the cases
    // that leave nothing out. All of standard error is compared, so `tagged` must be in the order
    // in which the program works.
    if (*c.left_out) expected += "sorvika-tag: " + std::string(c.left_out) + "\n";
    for (const auto& f : c.tagged) {
      expected += "Tagging " + dir.utf8() + kSeparator + f + "......\n";
    }
    EXPECT_EQ(r.err, expected + "Tagging complete.\n") << args;
  }
}

// --keep-going: a file that cannot be read is listed at the end with why,
// and every other file is written.
TEST(SorvikaTag, KeepGoingWritesTheRestAndListsEverySkippedFile) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  dir.write("b.txt", kShiftJisLine);
  dir.write("d.txt", "猫が好き");
  const std::string missing = dir.utf8() + kSeparator + "c.txt";
  // b.txt is not UTF-8 and c.txt is never created, so two of the four fail in different ways.
  // d.txt comes after both, and its output shows that the run did go on.
  const std::string args = "--jobs 1 seg " + quote(dir.utf8() + "/a.txt") + " " +
                           quote(dir.utf8() + "/b.txt") + " " + quote(missing) +
                           " " + quote(dir.utf8() + "/d.txt");
  for (const std::string option : {"--keep-going ", "-k "}) {
    const auto r = sorvika_tag(dir, option + args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "a_TAG.txt"));
    EXPECT_EQ(test::read_bytes(dir / "d_TAG.txt"), test::kBom + "猫 が 好き \r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
    const std::size_t summary = r.err.find("sorvika-tag: 2 of 4 files were skipped:\n");
    ASSERT_NE(summary, std::string::npos) << r.err;
    // Searching from the summary onwards keeps a message printed earlier, during the run, from
    // passing for an entry in the list.
    const std::string listed = r.err.substr(summary);
    EXPECT_NE(listed.find("\n  \"" + dir.utf8() + kSeparator + "b.txt\" is not valid UTF-8"),
              std::string::npos) << listed;
    EXPECT_NE(listed.find("\n  Cannot open \"" + missing + "\""), std::string::npos)
        << listed;
    EXPECT_EQ(r.err.find("Tagging complete."), std::string::npos);
  }
}

}  // namespace

namespace {

// A run never writes over a file it reads besides its inputs: the words
// file, or one of the dictionary's sources, even through a link. Each is
// refused before anything is written, and the file keeps its bytes.
TEST(Commands, NeverReplaceAFileTheRunReads) {
  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
  const std::string words = "QQ,A,キュー\n";
  dir.write("a.txt", "A QQ\n");
  // The words file has the very name that tagging a.txt would write to, so the plain run would
  // replace its own word list.
  dir.write("a_TAG.txt", words);
  dir.write("words.csv", words);
  // A copy, so that a run which did overwrite a source would harm only this folder. Without a
  // recursive option the copy takes the files directly in the folder and not those in subfolders.
  std::filesystem::copy(SORVIKA_TINYDIC_SOURCES, dir / "src");
  const std::string sources = test::read_bytes(dir / "src" / "words.csv");
  const std::string d = dir.utf8() + "/";
  struct Case {
    const char* exe;
    std::string args;
    std::string kept;  // the file read, which must keep its bytes
  };
  // Each case reaches the protected file in another way: as the output a mode would make, as -o
  // naming the words file, as -o naming a dictionary source, and through a detour,
  // src/../src/words.csv, that no comparison of the text would match.
  std::vector<Case> cases = {
      {SORVIKA_TAG_EXE,
       "--dicdir " + quote(SORVIKA_WORDSDIC) + " --words " + quote(d + "a_TAG.txt") +
           " tag1 " + quote(d + "a.txt"),
       "a_TAG.txt"},
      {SORVIKA_COUNT_EXE,
       "--dicdir " + quote(SORVIKA_WORDSDIC) + " --words " + quote(d + "words.csv") +
           " -o " + quote(d + "words.csv") + " " + quote(d + "a.txt"),
       "words.csv"},
      {SORVIKA_FIND_EXE,
       "--dicdir " + quote(d + "src") + " -o " + quote(d + "src/words.csv") + " A " +
           quote(d + "a.txt"),
       "src/words.csv"},
      {SORVIKA_COUNT_EXE,
       "--dicdir " + quote(d + "src") + " -o " + quote(d + "src/../src/words.csv") + " " +
           quote(d + "a.txt"),
       "src/words.csv"},
  };
#ifndef _WIN32
  // Here -o names the link while --words names its target, so the two must be compared as files
  // and not as paths.
  std::filesystem::create_symlink(dir / "words.csv", dir / "link.csv");
  cases.push_back({SORVIKA_COUNT_EXE,
                   "--dicdir " + quote(SORVIKA_WORDSDIC) + " --words " + quote(d + "words.csv") +
                       " -o " + quote(d + "link.csv") + " " + quote(d + "a.txt"),
                   "words.csv"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(test::run_command(quote(c.exe) + " " + c.args + " >" + quote(d + "said") + " 2>&1"),
              1);
    const std::string said = printed(dir / "said");
    EXPECT_TRUE(said.find("is one of the files read") != std::string::npos ||
                said.find("is read by this run") != std::string::npos)
        << said;
    // Two different files are called words.csv. The one in src must still match the dictionary's
    // source as it was copied; the others hold the one-line word list.
    EXPECT_EQ(test::read_bytes(dir / c.kept), c.kept == "src/words.csv" ? sources : words);
  }
}

}  // namespace

namespace {

// A folder that holds no .txt file gives the commands nothing to read: a
// failure that says so, never "Tagging complete." over nothing. Beside
// other files it is only mentioned.
TEST(Commands, AFolderWithNoTextIsNothingToRead) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  dir.write("empty/notes.md", "not text");
  dir.write("a.txt", "A");
  const std::string empty = dir.utf8() + "/empty";
  const struct {
    const char* exe;
    const char* program;
    const char* before;  // the mode or the pattern
  } cases[] = {{SORVIKA_TAG_EXE, "sorvika-tag", "seg"},
               {SORVIKA_COUNT_EXE, "sorvika-count", ""},
               {SORVIKA_FIND_EXE, "sorvika-find", "A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // An empty `before` only leaves an extra space. For sorvika-find it is the pattern, which has
    // to come before the files.
    const std::string command = quote(c.exe) + " --dicdir " + quote(SORVIKA_TINYDIC) + " " +
                                c.before + " " + quote(empty);
    EXPECT_EQ(test::run_command(command + " >" + quote(dir.utf8() + "/said") + " 2>&1"), 1);
    EXPECT_EQ(printed(dir / "said"),
              std::string(c.program) + ": \"" + empty +
                  "\" holds no .txt files, so there was nothing to read.\n");
    // With a.txt beside it the run succeeds and the sentence ends at "files.", without the part
    // about nothing to read. The file may also hold the command's normal output, so the message is
    // searched for here and not compared whole.
    EXPECT_EQ(test::run_command(command + " " + quote(dir.utf8() + "/a.txt") + " >" +
                                quote(dir.utf8() + "/said") + " 2>&1"),
              0);
    EXPECT_NE(printed(dir / "said").find(std::string(c.program) + ": \"" + empty +
                                                  "\" holds no .txt files.\n"),
              std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "empty" / "notes_TAG.txt"));
}

}  // namespace

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs `exe` with `args`, `stream` (1 or 2) a pipe whose reader is gone, as
// after `| head -1` has read its line; returns the exit status.
int with_reader_gone(const char* exe, const std::vector<std::string>& args, int stream) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], stream);
    ::close(fds[1]);
    // execv wants a null-terminated array of char pointers, hence the casts. They point into
    // `args`, which stays alive in the child until the program replaces it.
    std::vector<char*> argv{const_cast<char*>(exe)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A death by signal is reported as a shell would, 128 plus its number. SIGPIPE is 13, so a
  // program killed by it and one that itself exits with 141 give the same result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that went away stops a command as Ctrl+C does: exit 141, whole
// outputs only, an earlier table kept, and no temporary file left.
TEST(Commands, ABrokenPipeStopsAsCtrlCDoes) {
  test::TempDir dir;
  std::vector<std::string> files;
  // Numbers from 100 to 139 all have three digits, so the order of the names is the order of the
  // numbers and f100.txt comes first. Many files leave plenty of work undone when the first
  // message fails.
  for (int i = 0; i < 40; ++i) {
    files.push_back(sorvika::path_to_utf8(
        dir.write(std::string("f").append(std::to_string(100 + i)).append(".txt"),
                  test::cat_lines(300))));
  }
  dir.write("f100_TAG.txt", "earlier");
  std::vector<std::string> args = {"--dicdir", SORVIKA_TINYDIC, "--jobs", "1", "seg"};
  args.insert(args.end(), files.begin(), files.end());
  EXPECT_EQ(with_reader_gone(SORVIKA_TAG_EXE, args, 2), 141);
  const std::string whole = test::read_bytes(dir / "f100_TAG.txt");
  // The old output may be untouched or fully replaced, depending on when the run stopped. 300
  // lines come to more than 300 bytes, so a size at or below that which is not "earlier" means a
  // cut-off file.
  EXPECT_TRUE(whole == "earlier" || whole.size() > 300u) << whole.size();
  for (const auto& name : test::files_in(dir)) {
    EXPECT_FALSE(name.starts_with(".sorvika-")) << name;
  }
  // The table on standard output: nothing to keep, and no failure said.
  EXPECT_EQ(with_reader_gone(SORVIKA_COUNT_EXE, {"--dicdir", SORVIKA_TINYDIC, files[0]}, 1), 141);
}

}  // namespace
#endif

#ifndef _WIN32
namespace {

// An output that is a link to its own input is refused, not taken for an
// earlier output and skipped: the run says so, exits 1, and the input is
// untouched.
TEST(SorvikaTag, AnOutputThatLinksToItsOwnInputIsRefused) {
  test::TempDir dir;
  dir.write("a.txt", "A\n");
  // The relative target is resolved from the link's own folder, so it leads to the input next to
  // it.
  std::filesystem::create_symlink("a.txt", dir / "a_TAG.txt");
  // Given the folder, the run also finds a_TAG.txt among its .txt files, and its name is that of
  // an earlier output of a.txt. Leaving it out on that ground would hide the clash, so both ways
  // of asking must end in the same refusal.
  for (const std::string& given : {dir.utf8() + "/a.txt", dir.utf8()}) {
    const auto r = sorvika_tag(dir, "--dicdir " + quote(SORVIKA_TINYDIC) + " seg " + quote(given));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("a_TAG.txt\" is also an input of this run, so it was not replaced."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::read_bytes(dir / "a.txt"), "A\n");
  }
}

}  // namespace
#endif

// The user's own words: reading the words file, the entries made from the
// `like` word, the cost that keeps each word whole, and the compiled cache.
#include <gtest/gtest.h>

#include <mecab.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "dict/dictionary.h"
#include "fs/file_identity.h"
#include "fs/folder_lock.h"
#include "tag/line_tagger.h"
#include "tag/modes.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "fs/user_cache.h"
#include "test_support.h"
#include "words_support.h"
#include "tiny_model.h"

namespace {

using sorvika::parse_words;
using test::problems_of;

std::string error_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const sorvika::Error& e) {
    return e.what();
  }
  return "";
}

// ---- the file's format ----

TEST(WordsFile, ReadsRowsThroughBomQuotesAndEitherLineEnd) {
  const std::string bytes = test::kBom +
                            "surface,like,reading,lemma\r\n"
                            "超伝導磁石,磁石,チョウデンドウジシャク,\r\n"
                            "\r\n"
                            "# a comment, with a comma\n"
                            ",,,\n"
                            "\"ゾル\"\"ヴィカ\",\"東京\"\n"
                            "  ぷに語 , 英語 ,,ぷに\n"
                            "\"改行\",\"英\n語\"\n"
                            "最後,猫";
  const auto w = parse_words(bytes, "w.csv");
  ASSERT_EQ(w.words.size(), 4u) << problems_of(w);
  // A double quote in a surface is refused, so row 6 is a problem.
  EXPECT_EQ(problems_of(w),
            "row 6: the surface \"ゾル\"ヴィカ\" holds a comma or a double quote, which "
            "MeCab cannot hold in a word\n");
  EXPECT_EQ(w.words[0].row, 2u);
  EXPECT_EQ(w.words[0].surface, "超伝導磁石");
  EXPECT_EQ(w.words[0].reading, "チョウデンドウジシャク");
  EXPECT_EQ(w.words[0].lemma, "");
  // Spaces around unquoted cells are not part of them.
  EXPECT_EQ(w.words[1].surface, "ぷに語");
  EXPECT_EQ(w.words[1].like, "英語");
  EXPECT_EQ(w.words[1].lemma, "ぷに");
  EXPECT_EQ(w.words[2].like, "英\n語");
  // A quoted line break makes the record span two lines of the file.
  EXPECT_EQ(w.words[3].row, 10u);
  EXPECT_EQ(w.words[3].surface, "最後");
}

TEST(WordsFile, HeaderIsOnlyTheFirstRow) {
  const auto w = parse_words("猫,犬\nsurface,犬\n", "w.csv");
  ASSERT_EQ(w.words.size(), 2u) << problems_of(w);
  EXPECT_EQ(w.words[1].surface, "surface");
}

// A words file saved by Japanese Excel's plain "CSV" is Shift_JIS: read in
// the encoding it names, strictly, and said; a file in no encoding that
// can be told is still refused with the byte.
TEST(ParseWords, AFileThatIsNotUtf8IsReadInTheEncodingItNames) {
  const struct {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"Shift_JIS",
       "surface,like,reading\n\x83^\x83s\x82\xe9,\x91\x96\x82\xe9,\x83^\x83s\x83\x8b\n"
       "\x83o\x83Y\x82\xe9,\x91\x96\x82\xe9,\x83o\x83Y\x83\x8b\n"},
      {"EUC-JP",
       "surface,like,reading\n\xa5\xbf\xa5\xd4\xa4\xeb,\xc1\xf6\xa4\xeb,\xa5\xbf\xa5\xd4\xa5\xeb\n"
       "\xa5\xd0\xa5\xba\xa4\xeb,\xc1\xf6\xa4\xeb,\xa5\xd0\xa5\xba\xa5\xeb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const auto w = parse_words(c.bytes, "\"w.csv\"");
    EXPECT_TRUE(w.problems.empty()) << w.problems.front().what;
    ASSERT_EQ(w.words.size(), 2u);
    EXPECT_EQ(w.words[0].surface, "タピる");
    EXPECT_EQ(w.words[0].like, "走る");
    EXPECT_EQ(w.words[1].reading, "バズル");
    ASSERT_EQ(w.notes.size(), 1u);
    EXPECT_EQ(w.notes[0], "The words file \"w.csv\" was read as " + std::string(c.encoding) + ".");
  }
  const auto bad = parse_words("surface,like\n\xff\xfe\xfd,\x80\n", "w.csv");
  ASSERT_EQ(bad.problems.size(), 1u);
  EXPECT_NE(bad.problems[0].what.find("this is not UTF-8 text"), std::string::npos);
}

TEST(WordsFile, DuplicateSurfaceKeepsTheFirstRowAndSaysSo) {
  const auto w = parse_words("猫語,英語\n犬語,英語\n猫語,日本語,ネコゴ\n", "w.csv");
  ASSERT_EQ(w.words.size(), 2u);
  EXPECT_EQ(w.words[0].like, "英語");
  ASSERT_EQ(w.notes.size(), 1u);
  EXPECT_EQ(w.notes[0], "w.csv row 3: \"猫語\" is also on row 1; row 1 is used.");
}

// Rows end at LF, CR LF or a lone CR (Excel for Mac's "CSV (Macintosh)");
// inside a quoted cell a line end is kept as it stands and counts as a
// line for the rows after it.
struct LineEndCase {
  const char* what;
  std::string bytes;
  std::vector<std::pair<std::size_t, std::string>> rows;  // row, "surface/like"
};

class WordsFileLineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(WordsFileLineEnds, EndRowsAndKeepQuotedOnes) {
  const auto w = parse_words(GetParam().bytes, "w.csv");
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  std::vector<std::pair<std::size_t, std::string>> rows;
  for (const auto& word : w.words) rows.emplace_back(word.row, word.surface + "/" + word.like);
  EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordsFileLineEnds,
    testing::Values(
        LineEndCase{"LF", "surface,like\n猫語,英語\n犬語,英語\n", {{2, "猫語/英語"}, {3, "犬語/英語"}}},
        LineEndCase{"CR LF", "surface,like\r\n猫語,英語\r\n犬語,英語", {{2, "猫語/英語"}, {3, "犬語/英語"}}},
        LineEndCase{"CR alone", "surface,like,reading,lemma\rゾルヴィカ,東京,ゾルヴィカ,\r犬語,英語\r",
                    {{2, "ゾルヴィカ/東京"}, {3, "犬語/英語"}}},
        LineEndCase{"mixed, with empty rows", "猫語,英語\r\r\n\n犬語,英語\r鳥語,英語",
                    {{1, "猫語/英語"}, {4, "犬語/英語"}, {5, "鳥語/英語"}}},
        LineEndCase{"CR inside quotes", "猫語,\"英\r語\"\r犬語,英語\r",
                    {{1, "猫語/英\r語"}, {3, "犬語/英語"}}},
        LineEndCase{"CR LF inside quotes", "猫語,\"英\r\n語\"\r\n犬語,英語",
                    {{1, "猫語/英\r\n語"}, {3, "犬語/英語"}}},
        LineEndCase{"CR after a closing quote", "\"猫語\",英語\r犬語,英語",
                    {{1, "猫語/英語"}, {2, "犬語/英語"}}}),
    test::CaseName());

struct BadCase {
  const char* what;
  std::string bytes;
  std::string expected;  // every problem, one per line
};

class BadWordsFile : public testing::TestWithParam<BadCase> {};

TEST_P(BadWordsFile, NamesEveryBadRowAndWhy) {
  const auto w = parse_words(GetParam().bytes, "w.csv");
  EXPECT_EQ(problems_of(w), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadWordsFile,
    testing::Values(
        BadCase{"empty surface", "猫,犬\n,犬\n", "row 2: the surface is empty\n"},
        BadCase{"surface with a space", "ab cd,犬\n",
                "row 1: the surface \"ab cd\" holds white space or a control character, "
                "which MeCab cannot hold in a word\n"},
        BadCase{"surface with an ideographic space", "ab\xE3\x80\x80" "cd,犬\n",
                "row 1: the surface \"ab\xE3\x80\x80" "cd\" holds white space or a control "
                "character, which MeCab cannot hold in a word\n"},
        BadCase{"surface with a comma", "\"a,b\",犬\n",
                "row 1: the surface \"a,b\" holds a comma or a double quote, which MeCab "
                "cannot hold in a word\n"},
        BadCase{"empty like", "猫語,\n猫語2\n",
                "row 1: the like word is empty\nrow 2: the like word is empty\n"},
        BadCase{"reading in hiragana", "猫語,英語,ねこご\n",
                "row 1: the reading \"ねこご\" is not katakana\n"},
        BadCase{"reading with a space", "猫語,英語,ネコ ゴ\n",
                "row 1: the reading \"ネコ ゴ\" is not katakana\n"},
        BadCase{"lemma with a comma", "猫語,英語,,\"a,b\"\n",
                "row 1: the lemma \"a,b\" holds a comma or a double quote, which MeCab "
                "cannot hold in a word\n"},
        BadCase{"too many cells", "猫語,英語,ネコゴ,猫語,余り\n",
                "row 1: the row has 5 cells; it takes at most 4 (surface, like, reading, "
                "lemma)\n"},
        BadCase{"not UTF-8", "猫語,英語\n\x94\x4c,\x89\x70\x8c\xea\n",
                "row 2: this is not UTF-8 text (byte 15 of the file). Save the file as "
                "UTF-8 (in Excel: CSV UTF-8)\n"},
        BadCase{"not UTF-8 after CR line ends", "猫語,英語\r犬語,英語\r\x94\x4c,\x89\x70\n",
                "row 3: this is not UTF-8 text (byte 29 of the file). Save the file as "
                "UTF-8 (in Excel: CSV UTF-8)\n"},
        BadCase{"unclosed quote", "猫語,英語\n\"猫,犬\n",
                "row 2: a quoted cell is not closed before the end of the file\n"},
        BadCase{"text after a closing quote", "\"猫\"語,英語\n",
                "row 1: text follows a closing double quote in the same cell\n"},
        BadCase{"stray quote", "猫\"語,英語\n",
                "row 1: a double quote stands inside a cell that does not start with "
                "one\n"},
        BadCase{"overlong surface", std::string(1001, 'a') + ",犬\n",
                "row 1: the surface is longer than 1000 bytes\n"},
        BadCase{"several bad rows at once",
                "surface,like\n,犬\n良い,犬\nab c,犬\n良い2,犬,ひら\n",
                "row 2: the surface is empty\nrow 4: the surface \"ab c\" holds white space "
                "or a control character, which MeCab cannot hold in a word\nrow 5: the "
                "reading \"ひら\" is not katakana\n"}),
    test::CaseName());

// A file far larger than any list of words (a wrong file chosen, or
// /dev/zero through a link) is refused by its size, not read whole.
TEST(WordsFile, ALargerFileThanTheCapIsRefused) {
  test::TempDir dir;
  const auto fits = dir.write("fits.csv", "猫語,英語\n");
  std::filesystem::resize_file(fits, sorvika::kMaxWordsFileBytes);
  EXPECT_EQ(sorvika::read_words_file(fits).words.size(), 1u);
  const auto big = dir.write("big.csv", "猫語,英語\n");
  std::filesystem::resize_file(big, sorvika::kMaxWordsFileBytes + 1);
  EXPECT_EQ(error_of([&] { sorvika::read_words_file(big); }),
            "The words file \"" + sorvika::path_to_utf8(big) +
                "\" is larger than 16 MB, far more than a list of own words needs. "
                "Choose the list of words itself.");
}

TEST(WordsFile, MessageListsRowsInOrderUpToALimit) {
  std::string bytes;
  for (int i = 0; i < 60; ++i) bytes += ",犬\n";
  auto w = parse_words(bytes, "\"w.csv\"");
  try {
    sorvika::throw_if_bad(w);
    FAIL() << "no error";
  } catch (const sorvika::WordsFileError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("The words file \"w.csv\" has 60 problems, so nothing was tagged:\n"
                      "  row 1: the surface is empty.\n  row 2:",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find("row 50: "), std::string::npos);
    EXPECT_EQ(m.find("row 51: "), std::string::npos);
    EXPECT_NE(m.find("… and 10 more."), std::string::npos);
  }
}

// ---- entries on the tiny test dictionary ----

TEST(OwnWordEntry, TakesLikesIdsAndFieldsAndReplacesTheNamedOnes) {
  auto& model = test::words_model();
  auto w = parse_words("QQ,A,キュー\nRR,D,,アール\n", "w.csv");
  const std::string source = sorvika::dictionary_source(model, w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  // The dicrc names UniDic's fields, so the entry is filled out to its 29
  // fields; the like word's empty fields stay empty.
  EXPECT_EQ(source,
            "QQ,0,0,-32768,f1,f2,f3,*,*,*,キュー,QQ,QQ,キュー,QQ,キュー,*,*,*,*,*,*,*,*,"
            "キュー,キュー,キュー,キュー,*,*,*,*,*\n"
            "RR,0,0,-32768,,,x,*,*,*,*,アール,RR,*,RR,*,*,*,*,*,*,*,*,*,*,*,*,*,*,"
            "*,*,*,*\n");
}

TEST(OwnWordEntry, RefusesALikeThatIsNotOneKnownWord) {
  auto& model = test::words_model();
  auto w = parse_words("X1,AB\nX2,ん\nX3,A\n", "w.csv");
  sorvika::dictionary_source(model, w);
  EXPECT_EQ(problems_of(w),
            "row 1: the like word \"AB\" is not one word of the dictionary: it splits "
            "as A / B. Give one word of the same kind\n"
            "row 2: the like word \"ん\" is not a word the dictionary knows. Give a "
            "known word of the same kind\n");
}

// A dictionary whose fields are neither named nor of a known layout has no
// lemma or reading field to put a word's own in.
TEST(OwnWordEntry, ADictionaryWithoutAKnownLayoutIsRefused) {
  auto w = parse_words("QQ,A\n", "w.csv");
  EXPECT_EQ(error_of([&] { sorvika::dictionary_source(test::tiny_model(), w); }),
            "The dictionary in \"" + test::tiny_model().where() +
                "\" has a layout of fields Sorvika does not know (its dicrc names no "
                "lemma field), so own words cannot be added to it. Tag without the "
                "words file, or choose UniDic, IPADIC or JUMANDIC.");
}

// ---- what MeCab's compiler is given ----
// Its faults end or crash the whole process (the window too), so each is
// caught before it is called.

std::string repeated(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct EntrySizeCase {
  const char* what;
  int past_limit;  // the long row's entry is kMaxEntryBytes + this
  bool taken;
};

class EntrySize : public testing::TestWithParam<EntrySizeCase> {};

// A long row between two short ones: up to MeCab's line buffer it is
// compiled with both others, one byte more is refused naming its row, and
// in neither case is a row dropped without a word.
TEST_P(EntrySize, UpToTheCompilersLineIsTakenPastItIsRefused) {
  const auto& c = GetParam();
  auto& model = test::words_model();
  // Short enough for the tagger to see the surface as one run; the
  // reading, which the entry repeats seven times, makes up the rest.
  const std::string surface(250, 'a');
  const std::string reading = repeated("ア", 333);
  const auto entry_bytes = [&](const std::string& lemma) {
    auto w = parse_words(surface + ",A," + reading + "," + lemma + "\n", "w.csv");
    const std::string source = sorvika::dictionary_source(model, w);
    EXPECT_TRUE(w.problems.empty()) << problems_of(w);
    return source.size() - 1;
  };
  const std::size_t probe = entry_bytes("b");
  const std::size_t wanted = sorvika::kMaxEntryBytes + c.past_limit;
  ASSERT_LT(probe, wanted);
  const std::string lemma(1 + wanted - probe, 'b');
  ASSERT_LE(lemma.size(), sorvika::kMaxCellBytes);

  test::TempDir dir;
  const auto file = dir.write(
      "w.csv", "猫語,A\n" + surface + ",A," + reading + "," + lemma + "\nZZ,A\n");
  if (!c.taken) {
    EXPECT_EQ(error_of([&] { sorvika::prepare_words(model, file, dir / "cache"); }),
              "The words file \"w.csv\" has a problem, so nothing was tagged:\n  row 2: "
              "the dictionary entry made from this row would be " +
                  std::to_string(wanted) +
                  " bytes long, and MeCab takes at most 8191. Shorten the surface, "
                  "reading or lemma, which the entry repeats.");
    return;
  }
  ASSERT_EQ(entry_bytes(lemma), wanted);
  const auto prepared = sorvika::prepare_words(model, file, dir / "cache");
  EXPECT_EQ(prepared.count, 3u);
  EXPECT_EQ(sorvika::dictionary_entry_count(prepared.dictionary), 3u);
  sorvika::LineTagger own(*prepared.model);
  EXPECT_EQ(own.result("猫語" + surface + "ZZ", *sorvika::parse_mode("seg")),
            "猫語 " + surface + " ZZ \n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntrySize,
    testing::Values(EntrySizeCase{"one byte under", -1, true},
                    EntrySizeCase{"exactly the limit", 0, true},
                    EntrySizeCase{"one byte over", 1, false},
                    EntrySizeCase{"far over", 500, false}),
    test::CaseName());

struct CompilerInputCase {
  const char* what;
  std::string source;
  std::string error;  // after "... dictionary in \"DIR\": "
};

class CompilerInput : public testing::TestWithParam<CompilerInputCase> {};

// Each of these would make MeCab's compiler end the process, crash, or
// stop reading and drop the words after it.
TEST_P(CompilerInput, IsRefusedBeforeTheCompilerSeesIt) {
  const auto& c = GetParam();
  test::TempDir dir;
  const std::string error = error_of([&] {
    sorvika::compile_user_dictionary(test::tiny_model(), c.source, dir / "words.dic");
  });
  EXPECT_EQ(error, "Own words cannot be compiled for the dictionary in \"" +
                       std::string(SORVIKA_TINYDIC) + "\": " + c.error + ".");
  EXPECT_FALSE(std::filesystem::exists(dir / "words.dic"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerInput,
    testing::Values(
        CompilerInputCase{"nothing", "", "there are no words to compile"},
        CompilerInputCase{"a line past the buffer",
                          "QQ,0,0,-32768," + std::string(8192 - 14, 'f') + "\nRR,0,0,0,f\n",
                          "entry 1 is 8192 bytes long, and MeCab takes at most 8191"},
        CompilerInputCase{"four fields", "QQ,0,0,-32768\n",
                          "entry 1 does not have five fields"},
        CompilerInputCase{"empty features", "QQ,0,0,-32768,\n",
                          "entry 1 does not have five fields"},
        CompilerInputCase{"an empty line", "QQ,0,0,1,f\n\nRR,0,0,1,f\n",
                          "entry 2 does not have five fields"},
        CompilerInputCase{"empty surface", ",0,0,1,f\n",
                          "entry 1 has an empty surface or one with a quote or white space"},
        CompilerInputCase{"quoted surface", "\"Q\",0,0,1,f\n",
                          "entry 1 has an empty surface or one with a quote or white space"},
        CompilerInputCase{"no cost", "QQ,0,0,,f\n",
                          "entry 1 does not give its ids and cost as numbers"},
        CompilerInputCase{"no ids", "QQ,,,1,f\n",
                          "entry 1 does not give its ids and cost as numbers"},
        CompilerInputCase{"ids outside the matrix", "QQ,0,0,1,f\nRR,1,0,1,f\n",
                          "entry 2 has ids 1 and 0 outside the dictionary's matrix"},
        CompilerInputCase{"negative id", "QQ,0,-1,1,f\n",
                          "entry 1 has ids 0 and -1 outside the dictionary's matrix"},
        CompilerInputCase{"cost past 16 bits", "QQ,0,0,40000,f\n",
                          "entry 1 has a cost outside -32768..32767"},
        CompilerInputCase{"a NUL byte", std::string("QQ,0,0,1,f\0g\n", 13),
                          "an entry holds a NUL byte"}),
    test::CaseName());

struct DictionaryFolderCase {
  const char* what;
  std::string file;   // written into a copy of the tiny dictionary
  std::string bytes;
  std::string error;  // after "... dictionary in \"DIR\": "
};

class CompilerDictionaryFolder : public testing::TestWithParam<DictionaryFolderCase> {};

// What the compiler reads from the dictionary's folder and dies on.
TEST_P(CompilerDictionaryFolder, IsRefusedBeforeTheCompilerSeesIt) {
  const auto& c = GetParam();
  test::TempDir dir;
  const auto copy = dir / "dic";
  std::filesystem::copy(std::filesystem::path(SORVIKA_TINYDIC), copy);
  sorvika::MecabModel model(copy);
  test::write_bytes(copy / c.file, c.bytes);
  const std::string error = error_of([&] {
    sorvika::compile_user_dictionary(model, "QQ,0,0,-32768,f\n", dir / "words.dic");
  });
  EXPECT_EQ(error, "Own words cannot be compiled for the dictionary in \"" + model.where() +
                       "\": " + c.error + ".");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerDictionaryFolder,
    testing::Values(
        DictionaryFolderCase{"no cost factor", "dicrc", "config-charset = utf8\n",
                             "its dicrc gives no positive cost-factor"},
        DictionaryFolderCase{"cost factor zero", "dicrc", "cost-factor = 0\n",
                             "its dicrc gives no positive cost-factor"},
        DictionaryFolderCase{"a line without equals", "dicrc",
                             "cost-factor = 800\n\nbos-feature\n",
                             "line 3 of its dicrc has no \"=\""},
        DictionaryFolderCase{"node format", "dicrc", "cost-factor = 800\nnode-format = %m\\n\n",
                             "its dicrc sets node-format, which MeCab's compiler would "
                             "apply to own words' features"},
        DictionaryFolderCase{"pos ids without a number", "pos-id.def", "* 1\nf 2x\n",
                             "line 2 of its pos-id.def is not a pattern and a number"},
        DictionaryFolderCase{"pos ids with an empty line", "pos-id.def", "* 1\n\n",
                             "line 2 of its pos-id.def is not a pattern and a number"},
        DictionaryFolderCase{"matrix sizes missing", "matrix.def", "1\n0 0 0\n",
                             "the first line of its matrix.def does not give the matrix's "
                             "sizes"}),
    test::CaseName());

// ---- the cache of compiled words ----

// Compiled words already in the cache are used without its lock: the
// folder may be one the user may read but not lock in. Compiling takes
// the lock, and its message says what the lock is for.
TEST(OwnWordsCache, ACompiledFileIsUsedWithoutTheLock) {
  auto& model = test::words_model();
  test::TempDir dir;
  const auto cache = dir / "words";
  const auto file = dir.write("w.csv", "QQ,A\n");
  const auto first = sorvika::prepare_words(model, file, cache).dictionary;
  // Nothing can lock: a folder stands where a lock file would be, beside
  // the cache or in it.
  std::filesystem::create_directory(sorvika::FolderLock::file_for(cache));
  const auto lock = sorvika::words_cache_lock(cache).file;
  std::filesystem::create_directory(lock);
  const auto again = sorvika::prepare_words(model, file, cache);
  EXPECT_EQ(again.dictionary, first);
  EXPECT_EQ(sorvika::LineTagger(*again.model).result("QQ", *sorvika::parse_mode("seg")),
            "QQ \n");

  dir.write("w.csv", "RR,A\n");
  const std::string error =
      error_of([&] { sorvika::prepare_words(model, file, cache); });
  EXPECT_EQ(error.rfind("Cannot lock \"" + sorvika::path_to_utf8(lock) + "\" (", 0), 0u)
      << error;
  EXPECT_TRUE(error.ends_with(
      "), which keeps two runs from compiling own words into the same folder."))
      << error;
}

// Each edit of a words file compiles a new file; only the most recently
// used are kept, and the checks remembered of the others go with them.
TEST(OwnWordsCache, KeepsTheMostRecentlyUsed) {
  auto& model = test::words_model();
  test::TempDir dir;
  const test::ScopedCacheHome home(dir.utf8() + "/home");
  const auto cache = dir / "words";
  const auto file = dir / "w.csv";
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<std::filesystem::path> compiled;
  const auto compile = [&](std::size_t i) {
    dir.write("w.csv", "QQ" + std::to_string(i) + ",A\n");
    const auto dic = sorvika::prepare_words(model, file, cache).dictionary;
    // An hour ago, then a second for each after it: an order a coarse
    // clock cannot blur.
    std::filesystem::last_write_time(dic, long_ago + std::chrono::seconds(i));
    return dic;
  };
  const std::size_t kept = sorvika::kKeptCompiledWords;
  for (std::size_t i = 0; i < kept; ++i) compiled.push_back(compile(i));
  // The first is used again, so it is the most recent.
  dir.write("w.csv", "QQ0,A\n");
  EXPECT_EQ(sorvika::prepare_words(model, file, cache).dictionary, compiled[0]);
  compiled.push_back(compile(kept));
  compiled.push_back(compile(kept + 1));

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    left.push_back(sorvika::path_to_utf8(entry.path().filename()));
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    if (i != 1 && i != 2) expected.push_back(sorvika::path_to_utf8(compiled[i].filename()));
  }
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);

  // Every check record names a compiled file that is still there.
  std::size_t records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sorvika::user_cache_dir() / "checked")) {
    const std::string record = test::read_bytes(entry.path());
    for (const std::size_t gone : {1u, 2u}) {
      EXPECT_EQ(record.find(sorvika::path_to_utf8(compiled[gone].filename())), std::string::npos);
    }
    ++records;
  }
  EXPECT_GE(records, 1u);
  EXPECT_LE(records, compiled.size() - 2 + 1);  // and the dictionary's own
}

// ---- the real UniDic ----

class OwnWordsUnidic : public test::StockUnidicTest {};

const std::string kWords =
    "surface,like,reading,lemma\n"
    "超伝導磁石,磁石,チョウデンドウジシャク,\n"
    "ゾルヴィカ,東京,ゾルヴィカ,\n"
    "赤羽根タケル,田中,アカバネタケル,\n"
    "ぷにぷに語,英語,,ぷに語\n"
    "ABCラボ,会社,エービーシーラボ,\n"
    "にゃんこ,猫,ニャンコ,猫\n";

TEST_F(OwnWordsUnidic, EveryOccurrenceIsOneTokenWithLikesPosAndItsOwnLemmaAndReading) {
  const auto file = dir_.write("w.csv", kWords);
  const auto prepared = sorvika::prepare_words(*model_, file, dir_ / "cache");
  EXPECT_EQ(prepared.count, 6u);
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  const sorvika::Mode tag9 = *sorvika::parse_mode("tag9");
  // What each word must come out as at 标注9: like's part of speech and
  // conjugation fields, then the reading, the lemma and the surface.
  struct Expected {
    std::string surface, like, reading, lemma;
  };
  const std::vector<Expected> words = {
      {"超伝導磁石", "磁石", "チョウデンドウジシャク", "超伝導磁石"},
      {"ゾルヴィカ", "東京", "ゾルヴィカ", "ゾルヴィカ"},
      {"赤羽根タケル", "田中", "アカバネタケル", "赤羽根タケル"},
      {"ぷにぷに語", "英語", "*", "ぷに語"},
      {"ABCラボ", "会社", "エービーシーラボ", "ABCラボ"},
      {"にゃんこ", "猫", "ニャンコ", "猫"},
  };
  const std::vector<std::string> frames = {
      "{}", "{}を使う。", "新しい{}", "これは{}です。", "「{}」と言った。", "{}{}",
      "カタカナの{}カタカナ", "漢字{}漢字", "ABC{}XYZ", "123{}456", "ねこ{}ねこ",
      "{}は{}ではない。", "あの{}について", "超{}磁石"};
  for (const auto& w : words) {
    const std::string pos = [&] {
      // like's own fields before lForm, as the plain dictionary gives them.
      std::string r = plain.result(w.like, tag9);
      r.pop_back();  // the line end
      std::size_t at = w.like.size();
      for (int i = 0; i < 6; ++i) at = r.find('_', at + 1);
      return r.substr(w.like.size(), at - w.like.size());
    }();
    const std::string token =
        w.surface + pos + "_" + w.reading + "_" + w.lemma + "_" + w.surface;
    for (const auto& frame : frames) {
      std::string line;
      std::size_t expected = 0;
      for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame.compare(i, 2, "{}") == 0) {
          line += w.surface;
          ++expected;
          ++i;
        } else {
          line += frame[i];
        }
      }
      const std::string out = own.result(line, tag9);
      std::size_t found = 0;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= out.size(); ++i) {
        if (i == out.size() || out[i] == ' ' || out[i] == '\n') {
          found += out.compare(start, i - start, token) == 0 ? 1 : 0;
          start = i + 1;
        }
      }
      EXPECT_EQ(found, expected) << line << "\n" << out;
    }
  }
}

TEST_F(OwnWordsUnidic, LinesWithoutTheWordsAreTaggedAsWithoutTheFile) {
  const auto file = dir_.write("w.csv", kWords);
  const auto prepared = sorvika::prepare_words(*model_, file, dir_ / "cache");
  sorvika::LineTagger plain(*model_);
  sorvika::LineTagger own(*prepared.model);
  const std::vector<std::string> lines = {
      "吾輩は猫である。名前はまだ無い。",
      "東京の磁石は英語で話す会社の田中さん。",
      "超伝導の磁石とABCの研究所",
      "カタカナ語やアルファベットabc、数字123も混ぜる。",
      "",
      "　全角の空白と\t타브"};
  for (const char* m : {"seg", "tag1", "tag9"}) {
    const sorvika::Mode mode = *sorvika::parse_mode(m);
    for (const auto& line : lines) {
      EXPECT_EQ(own.result(line, mode), plain.result(line, mode)) << m << " " << line;
    }
  }
}

// The fields of a feature string, a quoted field (which may hold commas)
// taken whole.
std::vector<std::string> csv_fields(const std::string& feature) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : feature) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST_F(OwnWordsUnidic, EntryKeepsLikesOtherFieldsAndIds) {
  auto w = parse_words("ABCラボ,会社,エービーシーラボ\n", "w.csv");
  std::string source = sorvika::dictionary_source(*model_, w);
  ASSERT_TRUE(w.problems.empty()) << problems_of(w);
  ASSERT_EQ(source.back(), '\n');
  source.pop_back();

  std::unique_ptr<MeCab::Tagger> tagger(model_->get().createTagger());
  const MeCab::Node* like = tagger->parseToNode("会社")->next;
  const std::vector<std::string> like_fields = csv_fields(like->feature);
  const std::vector<std::string> head = csv_fields(source);
  ASSERT_GT(head.size(), 4u);
  EXPECT_EQ(head[0], "ABCラボ");
  EXPECT_EQ(head[1], std::to_string(like->lcAttr));
  EXPECT_EQ(head[2], std::to_string(like->rcAttr));
  EXPECT_EQ(head[3], "-32768");
  const std::vector<std::string> fields(head.begin() + 4, head.end());
  ASSERT_EQ(fields.size(), 29u);
  ASSERT_EQ(like_fields.size(), 29u);
  const std::string reading = "エービーシーラボ";
  // UniDic's order: lForm 6, lemma 7, orth 8, pron 9, orthBase 10,
  // pronBase 11, kana..formBase 20-23, lid 27, lemma_id 28.
  const std::map<std::size_t, std::string> replaced = {
      {6, reading},  {7, "ABCラボ"}, {8, "ABCラボ"}, {9, reading},   {10, "ABCラボ"},
      {11, reading}, {20, reading},  {21, reading},  {22, reading}, {23, reading},
      {27, "*"},     {28, "*"}};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto it = replaced.find(i);
    EXPECT_EQ(fields[i], it != replaced.end() ? it->second : like_fields[i]) << "field " << i;
  }
}

TEST_F(OwnWordsUnidic, LikeMessageShowsHowTheDictionarySplitsIt) {
  auto w = parse_words("新語,超伝導磁石\n", "w.csv");
  sorvika::dictionary_source(*model_, w);
  EXPECT_EQ(problems_of(w),
            "row 1: the like word \"超伝導磁石\" is not one word of the dictionary: it "
            "splits as 超 / 伝導 / 磁石. Give one word of the same kind\n");
}

TEST_F(OwnWordsUnidic, CompiledWordsAreCachedAndAnEditRebuildsThem) {
  const auto cache = dir_ / "cache";
  const auto file = dir_.write("w.csv", kWords);
  auto first = sorvika::prepare_words(*model_, file, cache);
  const auto made = sorvika::identity_of(first.dictionary);
  // Released first: Windows lets nobody set the time of a file MeCab maps.
  first.model.reset();
  // Used again, it is the same file, marked as just used.
  const auto long_ago = std::filesystem::last_write_time(first.dictionary) - std::chrono::hours(1);
  std::filesystem::last_write_time(first.dictionary, long_ago);
  auto again = sorvika::prepare_words(*model_, file, cache);
  EXPECT_EQ(again.dictionary, first.dictionary);
  EXPECT_EQ(sorvika::identity_of(again.dictionary), made);
  EXPECT_GT(std::filesystem::last_write_time(again.dictionary), long_ago);

  dir_.write("w.csv", kWords + "猫ラボ,会社\n");
  const auto edited = sorvika::prepare_words(*model_, file, cache);
  EXPECT_NE(edited.dictionary, first.dictionary);
  sorvika::LineTagger own(*edited.model);
  EXPECT_EQ(own.result("猫ラボ", *sorvika::parse_mode("seg")), "猫ラボ \n");

  // A damaged cached file is compiled again rather than failing the run.
  // (Windows cannot write a file that a loaded model still maps.)
  const std::filesystem::path compiled = first.dictionary;
  first.model.reset();
  again.model.reset();
  test::write_bytes(compiled, "not a dictionary");
  const auto repaired = sorvika::prepare_words(*model_, dir_.write("w.csv", kWords), cache);
  EXPECT_EQ(repaired.dictionary, compiled);
  sorvika::LineTagger fixed(*repaired.model);
  EXPECT_EQ(fixed.result("超伝導磁石", *sorvika::parse_mode("seg")), "超伝導磁石 \n");
  // What a killed compile left is cleared by the next one.
  std::filesystem::create_directory(cache / ".sorvika-words-12345");
  test::write_bytes(cache / ".sorvika-words-12345" / "words.csv", "half");
  sorvika::prepare_words(*model_, dir_.write("w.csv", kWords + "犬ラボ,会社\n"), cache);
  // Nothing but the compiled files is left.
  for (const auto& entry : std::filesystem::directory_iterator(cache)) {
    EXPECT_EQ(entry.path().extension(), ".dic") << entry.path();
  }
}

}  // namespace

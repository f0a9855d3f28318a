// Word conditions, counts and the concordance, in the core and through
// sorvika-count and sorvika-find, on the tiny dictionary whose dicrc names
// its fields (pos1..pos4, cType, lemma, note).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"
#include "fs/paths.h"
#include "study/concordance.h"
#include "study/hit_spool.h"
#include "study/table_save.h"
#include "study/word_condition.h"
#include "study/word_counts.h"
#include "write/png_image.h"
#include "tag/columns.h"
#include "test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The order must be that of the dictionary's dicrc, because the feature vectors in these tests are
// read by position: lemma is the sixth value and note the seventh. A column error lists these
// names in this order, after surface, line and pos.
const std::vector<std::string> kFields = {"pos1", "pos2", "pos3", "pos4",
                                          "cType", "lemma", "note"};

// For tests that call the library in this process; the commands load the dictionary for
// themselves. The local static loads it at the first call, so a run that filters these tests out
// does not pay for it.
sorvika::MecabModel& field_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_FIELDDIC));
  return model;
}

std::string quote(const std::string& s) { return test::shell_quote(s); }

// `err` has its carriage returns removed, while `out` is kept byte for byte, so that the CR LF row
// ends of a table can be compared exactly.
struct Result {
  int status;
  std::string err;
  std::string out;
};

// One of the commands on the tiny dictionary, as a user runs it.
Result run(const char* exe, const std::string& args) {
  static const test::TempDir captures;
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const auto err = captures / ("stderr-" + n);
  const auto out = captures / ("stdout-" + n);
  const std::string command = std::string(exe) + " --dicdir " + quote(SORVIKA_FIELDDIC) +
                              " " + args + " >" + quote(sorvika::path_to_utf8(out)) +
                              " 2>" + quote(sorvika::path_to_utf8(err));
  const int status = test::run_command(command);
  // Standard error in Windows' text mode ends lines with CR LF; the table
  // on standard output is written as bytes.
  std::string said = test::read_bytes(err);
  std::erase(said, '\r');
  return {status, said, test::read_bytes(out)};
}

// A path as the commands show it: with the platform's own separators.
std::string shown(const std::string& path) {
  return sorvika::path_to_utf8(sorvika::path_from_utf8(path).make_preferred());
}

Result count(const std::string& args) { return run(quote(SORVIKA_COUNT_EXE).c_str(), args); }
Result find(const std::string& args) { return run(quote(SORVIKA_FIND_EXE).c_str(), args); }

// Two small inputs: known words, a space, cells to quote (x,y and q"r;
// the note of 猫 is "a,b" and of だ `say "hi"`) and a word with no lemma.
struct Corpus {
  // Holds the folder for as long as the corpus lives, so the paths in `a` and `b` are good only
  // while the Corpus object is.
  test::TempDir dir;
  std::string a, b;
  // The words, which the expected tables add up: a.txt has 猫 three times, だ twice, and x,y and q"r
  // once each; b.txt has だ, 短 and 猫 once each. That makes 猫 4 and だ 3. b.txt also brings a byte
  // order mark, CR LF ends and an empty line, none of which may show up as a word.
  Corpus() {
    a = sorvika::path_to_utf8(dir.write("a.txt", "猫だ 猫\nx,y q\"r 猫だ\n"));
    b = sorvika::path_to_utf8(dir.write("b.txt", test::kBom + "だ 短\r\n\r\n猫\n"));
  }
  std::string files() const { return quote(a) + " " + quote(b); }
};

// ---- conditions -----------------------------------------------------------

struct MatchCase {
  const char* condition;
  const char* surface;
  std::vector<std::string> fields;
  bool holds;
};

// Each condition is evaluated twice, alone and in a ConditionSet, and both ways must give the same
// answer. The line number is fixed at 3, which is what the two `line=` cases test against.
TEST(WordCondition, MatchesAsWritten) {
  // The values follow kFields. The column pos joins pos1 to pos4 with hyphens and leaves out the
  // trailing "*", so here it reads 名詞-普通名詞-一般.
  const std::vector<std::string> noun = {"名詞", "普通名詞", "一般", "*", "*", "猫", "a,b"};
  // A pattern has to cover the whole value: `pos=普通*` fails because pos begins with 名詞, while
  // `pos=*普通*` holds. A bare `*` matches an empty value too, `lemma=` matches nothing but an empty
  // one, and a backslash makes the next character literal, so `\*` stands for the "*" of an unset
  // field.
  const std::vector<MatchCase> cases = {
      {"猫", "猫", noun, true},
      {"猫", "猫だ", noun, false},
      {"surface=猫", "猫", noun, true},
      {"lemma=猫", "ねこ", noun, true},
      {"pos=名詞*", "猫", noun, true},
      {"pos=名詞-普通名詞-一般", "猫", noun, true},
      {"pos=*一般", "猫", noun, true},
      {"pos=*普通*", "猫", noun, true},
      {"pos=普通*", "猫", noun, false},
      {"pos=名詞*&lemma=犬", "猫", noun, false},
      {"pos=名詞*&lemma=猫&note=a,b", "猫", noun, true},
      {"pos1=名詞&猫", "猫", noun, true},
      {"lemma=*", "猫", noun, true},
      {"lemma=", "猫", noun, false},
      {"note=a*b*", "猫", noun, true},
      {"note=a*b*c", "猫", noun, false},
      {"cType=\\*", "猫", noun, true},
      {"cType=\\*x", "猫", noun, false},
      {"line=3", "猫", noun, true},
      {"line=1*", "猫", noun, false},
      {"x\\&y", "x&y", noun, true},
      {"a\\=b", "a=b", noun, true},
      {"*", "", noun, true},
  };
  for (const MatchCase& c : cases) {
    const auto condition = sorvika::parse_condition(c.condition, kFields);
    EXPECT_EQ(sorvika::holds(condition, c.surface, 3, c.fields), c.holds) << c.condition;
    // The set that works out feature parts once per feature agrees.
    const sorvika::ConditionSet set({condition});
    // feature_bits sees the fields alone, so holds has to combine its bits with the parts on the
    // surface and the line. `pos1=名詞&猫` needs both halves. The index is 0 because the set was
    // built from one condition.
    EXPECT_EQ(set.holds(0, set.feature_bits(c.fields), c.surface, 3), c.holds) << c.condition;
  }
}

TEST(WordCondition, ABadOneSaysWhatIsWrong) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "A word condition is empty"},
      {"lemma=猫&", "The word condition \"lemma=猫&\" has an empty part"},
      {"=猫", "The word condition \"=猫\" has no column before \"=\"."},
      {"lema=猫",
       "The word condition \"lema=猫\": Unknown column \"lema\". The columns are: "
       "surface, line, pos, unknown, pos1, pos2, pos3, pos4, cType, lemma, note."},
  };
  for (const auto& [text, message] : cases) {
    try {
      sorvika::parse_condition(text, kFields);
      ADD_FAILURE() << text;
    } catch (const sorvika::ConditionError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(WordCondition, APatternIsOneConditionPerWord) {
  const auto pattern = sorvika::parse_pattern("  pos=動詞*\tうち\xE3\x80\x80に a\\ b ", kFields);
  ASSERT_EQ(pattern.size(), 4u);
  EXPECT_EQ(pattern[0].text, "pos=動詞*");
  EXPECT_EQ(pattern[1].text, "うち");
  EXPECT_EQ(pattern[2].text, "に");
  // A condition on the surface needs no fields, so an empty vector will do here.
  EXPECT_TRUE(sorvika::holds(pattern[3], "a b", 1, {}));
  EXPECT_THROW(sorvika::parse_pattern(" \t", kFields), sorvika::ConditionError);
}

// ---- counts ---------------------------------------------------------------

struct CountCase {
  const char* what;
  std::string args;
  std::string table;  // standard output
};

TEST(SorvikaCount, WritesTheTableExactly) {
  const Corpus corpus;
  const std::vector<CountCase> cases = {
      {"default columns", "",
       "lemma,pos,count\r\n"
       "猫,名詞-普通名詞-一般,4\r\n"
       "だ,助動詞,3\r\n"
       "*,接尾辞,1\r\n"
       "qr,記号,1\r\n"
       "xy,記号,1\r\n"},
      {"skip, quoting", "--columns surface,note --skip " + quote("pos=名詞*") + " --skip 短",
       "surface,note,count\r\n"
       "だ,\"say \"\"hi\"\"\",3\r\n"
       "\"q\"\"r\",quote,1\r\n"
       "\"x,y\",comma,1\r\n"},
      {"per file", "--per-file --columns surface",
       "surface,count,a.txt,b.txt\r\n"
       "猫,4,3,1\r\n"
       "だ,3,2,1\r\n"
       "\"q\"\"r\",1,1,0\r\n"
       "\"x,y\",1,1,0\r\n"
       "短,1,0,1\r\n"},
      {"line numbers, a surface skipped", "--columns line,surface --skip 猫 --skip だ",
       "line,surface,count\r\n"
       "1,短,1\r\n"
       "2,\"q\"\"r\",1\r\n"
       "2,\"x,y\",1\r\n"},
  };
  for (const CountCase& c : cases) {
    const auto r = count(c.args + " " + corpus.files());
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.table) << c.what;
  }
}

// A NUL in the text is a word of its own, as sorvika-tag writes it: one
// cell, not a row cut in two.
TEST(SorvikaCount, ANulInTheTextIsOneCell) {
  test::TempDir dir;
  // Built by length, because a "\0" literal would be taken as an empty C string and the NUL lost.
  const std::string nul(1, '\0');
  // Not "nul.txt": Windows takes NUL for its null device, whatever follows.
  const auto input = dir.write("zero_byte.txt", "猫" + nul + "だ\n");
  const auto r = count("--columns surface,pos " + quote(sorvika::path_to_utf8(input)));
  EXPECT_EQ(r.status, 0) << r.err;
  // The NUL and the だ after it make one cell, tagged as an unknown word. Both rows count 1, so the
  // tie is settled by the cells, and the zero byte sorts before 猫.
  EXPECT_EQ(r.out, "surface,pos,count\r\n" + nul + "だ,未知語,1\r\n猫,名詞-普通名詞-一般,1\r\n");
}

TEST(SorvikaCount, AFileGetsTheByteOrderMark) {
  const Corpus corpus;
  const auto csv = corpus.dir / "counts.csv";
  const auto r = count("-o " + quote(sorvika::path_to_utf8(csv)) + " " + corpus.files());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The same table goes to standard output without the mark, so the three added bytes are the
  // whole difference between the two forms.
  EXPECT_EQ(test::read_bytes(csv), test::kBom + count(corpus.files()).out);
}

TEST(SorvikaCount, AMergeOfShardsIsTheOneRun) {
  const Corpus corpus;
  const std::string c = quote(sorvika::path_to_utf8(corpus.dir / "c.txt"));
  corpus.dir.write("c.txt", "猫 x,y\n");
  // Writes one shard with -o and returns its path already quoted, ready to be put on a --merge
  // command line.
  const auto shard = [&](const std::string& name, const std::string& args) {
    const std::string path = sorvika::path_to_utf8(corpus.dir / name);
    const auto r = count(args + " -o " + quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return quote(path);
  };
  for (const std::string options : {"", "--per-file "}) {
    // The reference: one run over the three files. With c.txt added, 猫 counts 5, which the merge
    // has to reach from 3 in the first shard and 2 in the second.
    const std::string one =
        count(options + "--columns surface,lemma " + corpus.files() + " " + c).out;
    const std::string first = shard("1.csv", options + "--columns surface,lemma " + quote(corpus.a));
    // The shards keep the files in the order of the single run. With --per-file that matters, as
    // the merged columns have to come out as a.txt, b.txt, c.txt.
    const std::string second =
        shard("2.csv", options + "--columns surface,lemma " + quote(corpus.b) + " " + c);
    // No --columns here: a merge takes its columns from the headers of the tables.
    const auto merged = count("--merge " + first + " " + second);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one) << options;
  }
}

// Twelve shards of one file each, merged in the order a shell's glob gives
// (1, 10, 11, 12, 2, ...) or any other: the per-file columns come in the
// whole run's order, so the bytes are the run's.
TEST(SorvikaCount, AMergeOfManyShardsInAnyOrderIsTheOneRun) {
  const Corpus corpus;
  std::string all, shards, reversed;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = std::string("f").append(std::to_string(i)).append(".txt");
    const std::string input = quote(sorvika::path_to_utf8(
        corpus.dir.write(name, i % 2 ? "猫だ\n" : std::string(i, 'x') + " 猫\n")));
    all += " " + input;
    const std::string table = quote(sorvika::path_to_utf8(corpus.dir / (std::to_string(i) + ".csv")));
    ASSERT_EQ(count("--per-file -o " + table + " " + input).status, 0);
    shards += " " + table;
    reversed = " " + table + reversed;
  }
  const std::string one = count("--per-file" + all).out;
  for (const std::string& order : {shards, reversed}) {
    const auto merged = count("--merge" + order);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one);
  }
}

#ifndef _WIN32
// -o into a folder that takes no new file is found before the run, by
// making the table's temporary file first, not after the work is done.
TEST(SorvikaCount, AFolderThatTakesNoTableIsRefusedBeforeTheRun) {
  const Corpus corpus;
  std::filesystem::permissions(corpus.dir.path(), std::filesystem::perms(0755));
  std::filesystem::create_directory(corpus.dir / "locked");
  std::filesystem::permissions(corpus.dir / "locked", std::filesystem::perms(0555));
  // Root writes anywhere: the command runs as nobody.
  const std::string as_user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string target = sorvika::path_to_utf8(corpus.dir / "locked" / "x.csv");
  const struct {
    const char* exe;
    const char* program;
    const char* pattern;
    const char* nothing;
  } cases[] = {{SORVIKA_COUNT_EXE, "sorvika-count", " ", "counted"},
               {SORVIKA_FIND_EXE, "sorvika-find", " 猫 ", "searched"}};
  for (const auto& c : cases) {
    const auto r = run((as_user + quote(c.exe)).c_str(),
                       "-o " + quote(target) + c.pattern + quote(corpus.a));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, std::string(c.program) + ": Cannot write \"" + target +
                         "\": Permission denied. So nothing was " + c.nothing + ".\n");
    EXPECT_EQ(test::files_in(corpus.dir), (std::vector<std::string>{"a.txt", "b.txt", "locked"}));
  }
}
#endif

TEST(SorvikaCount, AMergeRefusesTablesThatDoNotAddUp) {
  const Corpus corpus;
  const auto table = [&](const std::string& name, const std::string& bytes) {
    return quote(sorvika::path_to_utf8(corpus.dir.write(name, bytes)));
  };
  const std::string a1 = table("a1.csv", "surface,count,a.txt\r\n猫,2,2\r\n");
  const std::string a2 = table("a2.csv", "surface,count,a.txt,b.txt\r\n猫,3,1,2\r\n");
  const std::string plain = table("plain.csv", "surface,count\r\n猫,2\r\n");
  const std::string lemma = table("lemma.csv", "lemma,count\r\n猫,2\r\n");
  const std::string bad = table("bad.csv", "surface,count\r\n猫,two\r\n");
  // 猫 in Shift_JIS, as a spreadsheet saves a table again on Japanese Windows.
  const std::string sjis = table("sjis.csv", "surface,count\r\n\x94\x4C,2\r\n");
  const std::string most = table("most.csv", "surface,count\r\n猫,18446744073709551615\r\n");
  const std::string folder = quote(sorvika::path_to_utf8(corpus.dir.path()));
  const std::string zero = table("zero.csv", "surface,count\r\n猫,0\r\n");
  const std::string twice = table("twice.csv", "surface,count\r\n猫,2\r\n犬,1\r\n猫,1\r\n");
  const std::string same = quote(sorvika::path_to_utf8(corpus.dir / "." / "plain.csv"));
  // Not "nul.csv": Windows takes that name for its null device.
  const std::string nul = table("with_nul.csv", std::string("surface,count\r\n猫,1\0" "2\r\n", 24));
  const std::string workbook = table("t.xlsx", "PK\x03\x04");
  std::vector<std::pair<std::string, std::string>> cases = {
      {a1 + " " + a2, "The per-file column \"a.txt\" is in both"},
      {a1 + " " + plain, "per-file columns"},
      {plain + " " + lemma, "counts other columns than"},
      {plain + " " + bad, "holds \"two\" on line 2 where a count belongs"},
      {plain + " " + sjis, "is not UTF-8"},
      {plain + " " + most, "is too large"},
      {plain + " " + folder, ": it is a folder."},
      {plain + " " + plain, "plain.csv\" is given twice"},
      {plain + " " + same, "is given twice"},
      {plain + " " + zero, "has a count of 0 on line 2"},
      {twice, "lists the same words on lines 2 and 4"},
      {plain + " " + nul, "holds \"1\\x002\" on line 2 where a count belongs, so the tables"},
      {plain + " " + workbook, "is a workbook: only CSV tables are read back."},
  };
#ifndef _WIN32
  std::filesystem::create_symlink(corpus.dir / "plain.csv", corpus.dir / "link.csv");
  cases.push_back({plain + " " + quote(sorvika::path_to_utf8(corpus.dir / "link.csv")),
                   "link.csv\" is given twice"});
#endif
  for (const auto& [args, message] : cases) {
    const auto r = count("--merge " + args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CountWords, TheRunAndTheTableAgreeWithTheCommand) {
  const Corpus corpus;
  std::vector<sorvika::TagTask> tasks = {
      sorvika::task_for_path(sorvika::path_from_utf8(corpus.a)),
      sorvika::task_for_path(sorvika::path_from_utf8(corpus.b))};
  sorvika::CountOptions options;
  options.columns = sorvika::parse_columns("surface", kFields);
  options.per_file = true;
  sorvika::RunOptions run;
  run.jobs = 3;
  run.block_bytes = 4;  // blocks of a line each, shared by the workers
  const auto result = sorvika::count_words(field_model(), tasks, options, run);
  // `written` holds indices into `tasks`, in order, whichever worker finished first.
  EXPECT_EQ(result.run.written, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(result.counts.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  // An ASSERT, as the lines below index rows[0] and would read past the end of an empty table.
  ASSERT_FALSE(result.counts.rows.empty());
  EXPECT_EQ(result.counts.rows[0].values, std::vector<std::string>{"猫"});
  // The counts stand in the order of `files`: 3 in a.txt and 1 in b.txt. Their sum of 4 is the
  // highest, which puts 猫 in the first row.
  EXPECT_EQ(result.counts.rows[0].per_file, (std::vector<std::uint64_t>{3, 1}));
  // The text is compared with the command's standard output, which carries no byte order mark, so
  // the table is asked for without one.
  EXPECT_EQ(sorvika::table_csv(sorvika::count_table(result.counts), false),
            count("--per-file --columns surface " + corpus.files()).out);
}

// ---- concordance ----------------------------------------------------------

struct FindCase {
  const char* what;
  std::string args;  // before the pattern
  std::string pattern;
  std::string table;  // rows after the header
};

TEST(SorvikaFind, WritesTheMatchesExactly) {
  test::TempDir dir;
  const std::string a = sorvika::path_to_utf8(dir.write("a.txt", "猫だ 猫  x,y 短\n\n猫 q\"r だ猫\n"));
  const std::string b = sorvika::path_to_utf8(dir.write("b.txt", "だ 短 猫\n"));
  const std::string files = quote(a) + " " + quote(b);
  const std::string ra = shown(a);
  const std::string rb = shown(b);
  // White space between words belongs to the context beside the match, as in the left cell `だ `
  // with its space. For --sort left the nearest word decides first: both だ and q"r だ start from だ,
  // then q"r comes before 猫. For --sort right, hits with nothing after them lead, then q"r, x,y
  // and だ.
  const std::vector<FindCase> cases = {
      {"one word, context cut at the line's ends", "--context 1", "猫",
       ra + ",1,,猫,だ\r\n" + ra + ",1,だ ,猫,\"  x,y\"\r\n" + ra + ",3,,猫,\" q\"\"r\"\r\n" +
           ra + ",3,だ,猫,\r\n" + rb + ",1,短 ,猫,\r\n"},
      {"several words, all context", "", "pos=名詞* だ",
       ra + ",1,,猫だ,\" 猫  x,y 短\"\r\n"},
      {"a word with conditions, sorted by left", "--sort left --context 2", "lemma=猫",
       // Nothing to the left sorts first; q"r before 猫; ties in text order.
       ra + ",1,,猫,だ 猫\r\n" + ra + ",3,,猫,\" q\"\"r だ\"\r\n" + ra +
           ",3,\"q\"\"r だ\",猫,\r\n" + ra + ",1,猫だ ,猫,\"  x,y 短\"\r\n" + rb +
           ",1,だ 短 ,猫,\r\n"},
      {"sorted by right", "--sort right --context 1", "猫",
       ra + ",3,だ,猫,\r\n" + rb + ",1,短 ,猫,\r\n" + ra + ",3,,猫,\" q\"\"r\"\r\n" +
           ra + ",1,だ ,猫,\"  x,y\"\r\n" + ra + ",1,,猫,だ\r\n"},
      {"no match", "", "犬", ""},
  };
  for (const FindCase& c : cases) {
    // The pattern is quoted as one argument, so that `pos=名詞* だ` arrives whole and the shell does
    // not take its `*` for file names.
    const auto r = find(c.args + " " + quote(c.pattern) + " " + files);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "file,line,left,match,right\r\n" + c.table) << c.what;
  }
}

TEST(SortHits, LeftComparesWordByWordNearestFirst) {
  // Words are given nearest first, so {"a", "c"} is the text "c a" before the match.
  const auto hit = [](std::size_t line, std::vector<std::string> left) {
    sorvika::Hit h;
    h.line = line;
    h.left_words = std::move(left);
    return h;
  };
  // "b a" reads leftwards as a, b; "ab" is one word and sorts after "a".
  std::vector<sorvika::Hit> hits = {hit(1, {"ab"}), hit(2, {"a", "c"}), hit(3, {"a", "b"}),
                                    hit(4, {}), hit(5, {"a", "b"})};
  sorvika::sort_hits(hits, sorvika::HitOrder::left);
  std::vector<std::uint64_t> lines;
  for (const auto& h : hits) lines.push_back(h.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{4, 3, 5, 2, 1}));
  sorvika::sort_hits(hits, sorvika::HitOrder::text);
  lines.clear();
  for (const auto& h : hits) lines.push_back(h.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

// Hits kept on disk come back in the order they were added, or sorted as
// in memory, whether the sort fits in memory or merges runs of one hit.
TEST(HitSpool, SortsOnDiskAsInMemory) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i) text += i % 3 == 0 ? "猫 だ qq 猫\n" : "qq 猫 ZZ だ 猫 猫\n";
  const std::vector<sorvika::TagTask> tasks = {
      sorvika::task_for_path(dir.write("a.txt", text)),
      sorvika::task_for_path(dir.write("b.txt", "ZZ 猫 qq\n"))};
  sorvika::FindOptions options;
  options.pattern = sorvika::parse_pattern("猫", kFields);
  options.context = 2;
  options.columns = sorvika::parse_columns("pos1", kFields, sorvika::ColumnSet::counting);
  const auto found = sorvika::find_words(field_model(), tasks, options);
  ASSERT_GT(found.concordance.hits.size(), 100u);
  const auto rows = [&](const std::vector<sorvika::Hit>& hits) {
    sorvika::Concordance c = found.concordance;
    c.hits = hits;
    return sorvika::table_csv(sorvika::concordance_table(c));
  };
  for (const auto order : {sorvika::HitOrder::text, sorvika::HitOrder::left,
                           sorvika::HitOrder::right, sorvika::HitOrder::match}) {
    std::vector<sorvika::Hit> in_memory = found.concordance.hits;
    sorvika::sort_hits(in_memory, order);
    for (const std::size_t sort_bytes : {std::size_t{1} << 30, std::size_t{4096}, std::size_t{1}}) {
      SCOPED_TRACE(static_cast<int>(order));
      SCOPED_TRACE(sort_bytes);
      sorvika::HitSpool spool;
      spool.sort_bytes = sort_bytes;
      for (const auto& hit : found.concordance.hits) spool.add(hit);
      EXPECT_EQ(spool.size(), found.concordance.hits.size());
      std::vector<sorvika::Hit> back;
      spool.each(order, [&](const sorvika::Hit& hit) { back.push_back(hit); });
      EXPECT_EQ(rows(back), rows(in_memory));
      ASSERT_EQ(back.size(), in_memory.size());
      for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].word, in_memory[i].word);
        EXPECT_EQ(back[i].left_words, in_memory[i].left_words);
      }
    }
  }
}

// A sink hears every hit as its file is finished, files in list order and
// each file's hits in text order, and the result keeps only the first
// `keep`: also for a file whose hits pass what a file holds in memory,
// shared by several workers.
TEST(FindWords, HitsStreamToTheSinkInTextOrder) {
  test::TempDir dir;
  const std::vector<sorvika::TagTask> tasks = {
      sorvika::task_for_path(dir.write("a.txt", "猫 qq\n")),
      sorvika::task_for_path(dir.write("big.txt", test::cat_lines(60000))),
      sorvika::task_for_path(dir.write("c.txt", "qq 猫\n"))};
  sorvika::FindOptions options;
  options.pattern = sorvika::parse_pattern("*", kFields);
  struct Sink final : sorvika::HitSink {
    void start_file(std::size_t file, std::uint64_t words) override {
      files.emplace_back(file, words);
    }
    void hit(const sorvika::Hit& hit) override {
      if (!hits.empty() && hits.back().first == hit.file) {
        EXPECT_EQ(hit.word, hits.back().second + 1) << hit.file;
      }
      hits.push_back({hit.file, hit.word});
    }
    std::vector<std::pair<std::size_t, std::uint64_t>> files;
    std::vector<std::pair<std::size_t, std::uint64_t>> hits;  // file, word
  };
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    Sink sink;
    options.sink = &sink;
    options.keep = 5;
    sorvika::RunOptions run;
    run.jobs = jobs;
    run.block_bytes = 1 << 14;
    const auto found = sorvika::find_words(field_model(), tasks, options, run);
    ASSERT_EQ(sink.files.size(), 3u);
    EXPECT_EQ(sink.files[0].first, 0u);
    EXPECT_EQ(sink.files[1].first, 1u);
    EXPECT_EQ(sink.files[2].first, 2u);
    const std::uint64_t words = sink.files[0].second + sink.files[1].second + sink.files[2].second;
    EXPECT_GT(sink.files[1].second, 100000u);
    EXPECT_EQ(sink.hits.size(), words);
    EXPECT_EQ(found.concordance.total_hits, words);
    EXPECT_EQ(found.concordance.hits.size(), 5u);
    EXPECT_TRUE(std::is_sorted(sink.hits.begin(), sink.hits.end()));
  }
#ifndef _WIN32
  // The big file's hits did go to disk: where no scratch file can be made,
  // its run fails saying so.
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved ? saved : "";
  test::set_env("TMPDIR", dir.utf8() + "/no such folder");
  options.sink = nullptr;
  std::string error;
  try {
    sorvika::find_words(field_model(), {tasks[1]}, options);
  } catch (const sorvika::OutputError& e) {
    error = e.what();
  }
  if (saved) {
    test::set_env("TMPDIR", saved_value);
  } else {
    test::unset_env("TMPDIR");
  }
  EXPECT_NE(error.find("Cannot make the scratch file for the concordance"), std::string::npos)
      << error;
#endif
}

TEST(FindWords, ALineCutIntoPiecesFindsWhatItWouldWhole) {
  test::TempDir dir;
  const std::string text = "猫 だ 猫 だ 短 猫 短 短 猫だ\n";
  const auto input = dir.write("a.txt", text);
  const std::vector<sorvika::TagTask> tasks = {sorvika::task_for_path(input)};
  sorvika::FindOptions options;
  options.pattern = sorvika::parse_pattern("猫 だ", kFields);
  options.context = 3;
  // Makes the finished table for one piece size. The hits are sorted in place, so `found` is not
  // const.
  const auto table = [&](std::size_t piece_bytes) {
    sorvika::RunOptions run;
    run.piece_bytes = piece_bytes;
    auto found = sorvika::find_words(field_model(), tasks, options, run);
    sorvika::sort_hits(found.concordance.hits, sorvika::HitOrder::left);
    return sorvika::table_csv(sorvika::concordance_table(found.concordance));
  };
  const std::string whole = table(sorvika::kMaxPieceBytes);
  // Four line ends: the header and three matches. The check keeps the comparison below from
  // passing on two empty tables.
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 4) << whole;
  // A character here takes three bytes, so seven bytes hold 猫, a space and だ at most. Matches and
  // the three words of context on each side therefore have to be put together across the cuts.
  EXPECT_EQ(table(7), whole);
}

// ---- errors of the commands -----------------------------------------------

struct ErrorCase {
  const char* what;
  const char* exe;
  std::string args;  // "%" stands for an input
  int status;
  std::string message;
};

TEST(StudyCommands, SayWhatIsWrong) {
  test::TempDir dir;
  const std::string a = sorvika::path_to_utf8(dir.write("a.txt", "猫\n"));
  const std::vector<ErrorCase> cases = {
      {"unknown column", SORVIKA_COUNT_EXE, "--columns lemma,lema %", 2,
       "sorvika-count: Unknown column \"lema\". The columns are: surface, line, pos, unknown, "
       "pos1, pos2, pos3, pos4, cType, lemma, note.\n"
       "Try 'sorvika-count --help' for more.\n"},
      {"bad skip", SORVIKA_COUNT_EXE, "--skip " + quote("pos=名詞&") + " %", 2,
       "sorvika-count: The word condition \"pos=名詞&\" has an empty part"},
      {"no file", SORVIKA_COUNT_EXE, "", 2, "sorvika-count: no FILE given.\n"},
      {"merge with skip", SORVIKA_COUNT_EXE, "--merge --skip x %", 2,
       "--merge adds up tables as they are"},
      {"missing file", SORVIKA_COUNT_EXE, "% " + quote(sorvika::path_to_utf8(dir / "no.txt")), 1,
       "sorvika-count: Cannot open"},
      {"one file twice", SORVIKA_COUNT_EXE, "% %", 1,
       "are the same file, given twice, so nothing was counted. Give it once."},
      {"output over an input", SORVIKA_COUNT_EXE, "-o % %", 1,
       "is one of the files read, so nothing was counted."},
      {"output into a missing folder", SORVIKA_COUNT_EXE,
       "-o " + quote(sorvika::path_to_utf8(dir / "no" / "c.csv")) + " %", 1,
       "is not there, so nothing was counted."},
      {"output with no name", SORVIKA_COUNT_EXE, "-o \"\" %", 2,
       "sorvika-count: -o needs a file name.\n"},
      {"output into a missing folder", SORVIKA_FIND_EXE,
       "-o " + quote(sorvika::path_to_utf8(dir / "no" / "f.xlsx")) + " 猫 %", 1,
       "is not there, so nothing was searched."},
      {"unknown column in a pattern", SORVIKA_FIND_EXE, quote("猫 lema=猫") + " %", 2,
       "sorvika-find: The word condition \"lema=猫\": Unknown column \"lema\"."},
      {"empty pattern", SORVIKA_FIND_EXE, quote(" ") + " %", 2, "sorvika-find: The pattern is empty"},
      {"bad sort", SORVIKA_FIND_EXE, "--sort middle 猫 %", 2,
       "sorvika-find: --sort takes text, left or right, not \"middle\"."},
      {"bad context", SORVIKA_FIND_EXE, "--context -1 猫 %", 2,
       "sorvika-find: --context takes a whole number from 0 to 1000."},
      {"no file", SORVIKA_FIND_EXE, "猫", 2, "sorvika-find: no FILE given.\n"},
      {"not UTF-8", SORVIKA_FIND_EXE,
       "猫 " + quote(sorvika::path_to_utf8(dir.write("bad.txt", "猫\n\xFF\n"))), 1,
       "is not valid UTF-8: invalid bytes at line 2"},
  };
  for (const ErrorCase& c : cases) {
    std::string args = c.args;
    for (auto at = args.find('%'); at != std::string::npos; at = args.find('%')) {
      args.replace(at, 1, quote(a));
    }
    const auto r = run(c.exe, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
  }
  EXPECT_EQ(test::read_bytes(sorvika::path_from_utf8(a)), "猫\n");
}

}  // namespace

namespace {

// A stop asked for while a table is saved keeps the earlier file and
// leaves no temporary one, for CSV and workbooks alike; a save after it
// takes away what a killed one left.
TEST(SaveTable, AStopKeepsTheEarlierFileAndLeavesNothing) {
  test::TempDir dir;
  sorvika::Table table{{"surface", "count"}, {false, true}, {}};
  for (int i = 0; i < 50000; ++i) table.rows.push_back({std::string("猫").append(std::to_string(i)), "1"});
  for (const char* name : {"t.csv", "t.xlsx"}) {
    SCOPED_TRACE(name);
    dir.write(name, "earlier");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(sorvika::save_table(table, dir / name, {}, stop.get_token()), sorvika::Stopped);
    EXPECT_EQ(test::read_bytes(dir / name), "earlier");
  }
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"t.csv", "t.xlsx"}));
  // A temporary file a killed save left, which no process holds.
  dir.write(".sorvika-0123abcd.tmp", "left by a killed save");
  sorvika::save_table(table, dir / "t.csv", {});
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"t.csv", "t.xlsx"}));
}

}  // namespace

#ifndef _WIN32
namespace {

// A file whose name is not UTF-8 (Shift_JIS bytes, as an old archive
// unpacks them): its cells hold U+FFFD for the bad bytes, so that the CSV
// is UTF-8 and a workbook opens, and the command says so.
TEST(SorvikaFind, ANameThatIsNotUtf8IsShownWithReplacementCharacters) {
  test::TempDir dir;
  const std::string bad = dir.utf8() + "/\x94\x4c.txt";
  test::write_bytes(sorvika::path_from_utf8(bad), "猫\n");
  const std::string shown_name = dir.utf8() + "/\xEF\xBF\xBDL.txt";
  const auto found = find("猫 " + quote(bad));
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "file,line,left,match,right\r\n" + shown_name + ",1,,猫,\r\n");
  EXPECT_EQ(found.err, "sorvika-find: The name \"" + shown_name +
                           "\" is not UTF-8: the table shows its bad bytes as U+FFFD (\xEF\xBF\xBD).\n");
  const auto counted = count("--per-file --columns surface " + quote(bad));
  EXPECT_EQ(counted.out, "surface,count,\xEF\xBF\xBDL.txt\r\n猫,1,1\r\n");
}

}  // namespace
#endif

namespace {

// A workbook's sheet ends at column XFD (16,384) and a cell at 32,767
// characters: a wider table is refused with a word for CSV, and a longer
// cell is cut with "…" and counted, where CSV keeps it whole.
TEST(SaveTable, AWorkbookKeepsWithinExcelsLimits) {
  test::TempDir dir;
  sorvika::Table wide;
  wide.header.assign(16385, "c");
  wide.numeric.assign(16385, false);
  try {
    sorvika::save_table(wide, dir / "wide.xlsx", {});
    FAIL() << "written";
  } catch (const sorvika::OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + sorvika::path_to_utf8(dir / "wide.xlsx") + "\" would need 16385 columns, more than the 16384 "
              "of a workbook's sheet, so it was not written. Save it as CSV (.csv).");
  }
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{});
  std::string long_cell;
  for (int i = 0; i < 40000; ++i) long_cell += "あ";
  const sorvika::Table table{{"left", "count"}, {false, true}, {{long_cell, "1"}, {"猫", "2"}}};
  EXPECT_EQ(sorvika::save_table(table, dir / "t.xlsx", {}), 1u);
  EXPECT_EQ(sorvika::save_table(table, dir / "t.csv", {}), 0u);
  EXPECT_NE(test::read_bytes(dir / "t.csv").find(long_cell), std::string::npos);
  EXPECT_EQ(sorvika::cut_cells_note(1),
            "1 cell longer than a workbook's cell holds (32,767 characters) was cut, ending in "
            "\u2026; CSV keeps them whole.");
}

}  // namespace

namespace {

// A file rewritten while it is counted or searched is named with what the
// run does, not with the tagging run's words.
TEST(CountWords, AFileRewrittenWhileCountedSaysItWasNotCounted) {
  test::TempDir dir;
  const auto input = dir.write("a.txt", test::cat_lines(2000));
  const std::vector<sorvika::TagTask> tasks = {sorvika::task_for_path(input)};
  sorvika::RunOptions run;
  run.block_bytes = 1024;
  run.hold = [&](sorvika::WorkStep step, std::size_t, std::size_t block, std::stop_token) {
    if (step == sorvika::WorkStep::write && block == 2) {
      test::write_bytes(input, test::cat_lines(2001));
    }
  };
  const std::string file = "\"" + sorvika::path_to_utf8(input) + "\" changed while it was being read, ";
  sorvika::CountOptions count;
  count.columns = sorvika::parse_columns("surface", kFields);
  try {
    sorvika::count_words(field_model(), tasks, count, run);
    FAIL() << "counted";
  } catch (const sorvika::InputError& e) {
    EXPECT_EQ(std::string(e.what()), file + "so nothing was counted. Count it again once "
                                            "nothing writes to it.");
  }
  test::write_bytes(input, test::cat_lines(2000));
  sorvika::FindOptions find;
  find.pattern = sorvika::parse_pattern("猫", kFields);
  try {
    sorvika::find_words(field_model(), tasks, find, run);
    FAIL() << "searched";
  } catch (const sorvika::InputError& e) {
    EXPECT_EQ(std::string(e.what()), file + "so nothing was searched. Search it again once "
                                            "nothing writes to it.");
  }
}

}  // namespace

namespace {

// --stats on two files of 3 and 1 words: 猫 2 + 1 of 4, 犬 1 of 4, so
// DP(猫) = ½(|2/3 − 3/4| + |1/3 − 1/4|) and DP(犬) = ½(|1 − 3/4| + |0 − 1/4|).
// A merge works them out again from per-file columns, and refuses shards
// without them.
TEST(SorvikaCount, StatsGiveRelativeFrequencyRangeAndDispersion) {
  test::TempDir dir;
  const std::string f1 = quote(sorvika::path_to_utf8(dir.write("f1.txt", "猫 猫 犬\n")));
  const std::string f2 = quote(sorvika::path_to_utf8(dir.write("f2.txt", "猫\n")));
  const std::string header = "surface,count,per_million,range,dp";
  const auto r = count("--columns surface --stats " + f1 + " " + f2);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, header + "\r\n猫,3,750000.00,2,0.0833\r\n犬,1,250000.00,1,0.2500\r\n");
  const auto per_file = count("--columns surface --stats --per-file " + f1 + " " + f2);
  EXPECT_EQ(per_file.out, header +
                              ",f1.txt,f2.txt\r\n猫,3,750000.00,2,0.0833,2,1\r\n"
                              "犬,1,250000.00,1,0.2500,1,0\r\n");
  const auto shard = [&](const std::string& name, const std::string& args) {
    const std::string path = quote(sorvika::path_to_utf8(dir / name));
    EXPECT_EQ(count(args + " -o " + path).status, 0);
    return path;
  };
  const std::string s1 = shard("1.csv", "--columns surface --stats --per-file " + f1);
  const std::string s2 = shard("2.csv", "--columns surface --per-file " + f2);
  EXPECT_EQ(count("--merge --stats " + s2 + " " + s1).out, per_file.out);
  const std::string plain = shard("3.csv", "--columns surface --stats " + f1);
  const auto refused = count("--merge --stats " + plain);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("has no per-file columns, so the range and dp of the whole cannot "
                             "be worked out. Count the shards with --per-file --stats."),
            std::string::npos)
      << refused.err;
}

}  // namespace

namespace {

// A word the dictionary does not know counts and is found by its surface
// as its lemma, one row per word rather than all of them under "*", and
// the column unknown tells them apart, in the columns and in conditions.
TEST(SorvikaCount, UnknownWordsCountByTheirSurface) {
  test::TempDir dir;
  const std::string file = quote(sorvika::path_to_utf8(dir.write("u.txt", "猫 qq 猫\nqq ZZ\n")));
  const struct {
    const char* args;
    const char* table;
  } counts[] = {
      {"--columns surface,lemma,unknown",
       "surface,lemma,unknown,count\r\nqq,qq,1,2\r\n猫,猫,0,2\r\nZZ,ZZ,1,1\r\n"},
      {"--columns lemma --skip unknown=1", "lemma,count\r\n猫,2\r\n"},
      {"--columns lemma,pos1 --skip unknown=0", "lemma,pos1,count\r\nqq,未知語,2\r\nZZ,未知語,1\r\n"},
  };
  for (const auto& c : counts) {
    const auto r = count(std::string(c.args) + " " + file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.table) << c.args;
  }
  const auto found = find(quote("lemma=qq&unknown=1") + " " + file);
  EXPECT_EQ(found.out, "file,line,left,match,right\r\n" +
                           sorvika::path_to_utf8(dir / "u.txt") + ",1,猫 ,qq, 猫\r\n" +
                           sorvika::path_to_utf8(dir / "u.txt") + ",2,,qq, ZZ\r\n");
  // The tagging modes keep the dictionary's own fields.
  const int tagged = test::run_command(quote(SORVIKA_TAG_EXE) + " --dicdir " +
                                       quote(SORVIKA_FIELDDIC) + " tag7 " + file + " 2>&1 >" +
                                       quote(dir.utf8() + "/said"));
  EXPECT_EQ(tagged, 0);
  EXPECT_NE(test::read_bytes(dir / "u_TAG.txt").find("qq_未知語_*"), std::string::npos);
  EXPECT_EQ(test::read_bytes(dir / "u_TAG.txt").find("qq_未知語_*_*_*_*_qq"), std::string::npos);
}

}  // namespace

namespace {

// --columns puts the matched words' values after right, joined by a space.
TEST(SorvikaFind, ColumnsGiveTheMatchedWordsTags) {
  test::TempDir dir;
  const std::string path = sorvika::path_to_utf8(dir.write("a.txt", "猫 qq 猫\n"));
  const auto found = find("--columns lemma,pos1,unknown " + quote("qq 猫") + " " + quote(path));
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "file,line,left,match,right,lemma,pos1,unknown\r\n" + path +
                           ",1,猫 ,qq 猫,,qq 猫,未知語 名詞,1 0\r\n");
  // The text as it stands, each word's own value joined by one space.
  const std::string spaced = sorvika::path_to_utf8(dir.write("b.txt", "短\n猫  qq   猫 だ\n"));
  const auto words = find("--columns surface,line,lemma " + quote("qq 猫") + " " + quote(spaced));
  EXPECT_EQ(words.status, 0) << words.err;
  EXPECT_EQ(words.out, "file,line,left,match,right,surface,line,lemma\r\n" + spaced +
                           ",2,猫  ,qq   猫, だ,qq 猫,2 2,qq 猫\r\n");
  const auto bad = find("--columns lema qq " + quote(path));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Unknown column \"lema\""), std::string::npos) << bad.err;
}

}  // namespace

namespace {

// A condition that picks nothing is named at the end, with a hint when a
// bare value is a part of speech; the table and the status are unchanged.
TEST(StudyCommands, ConditionsThatPickNothingAreNamed) {
  test::TempDir dir;
  const std::string file = quote(sorvika::path_to_utf8(dir.write("a.txt", "猫 qq\n")));
  const auto counted = count("--columns surface --skip 名詞 --skip pos1=動詞 --skip xyz --skip qq " + file);
  EXPECT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.out, "surface,count\r\n猫,1\r\n");
  EXPECT_EQ(counted.err,
            "sorvika-count: --skip 名詞 picked no word (a condition without = is a surface; for "
            "the part of speech write pos=名詞*)\n"
            "sorvika-count: --skip pos1=動詞 picked no word\n"
            "sorvika-count: --skip xyz picked no word (a condition without = is a surface)\n");
  const auto found = find(quote("猫 名詞") + " " + file);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err,
            "sorvika-find: The pattern's word 名詞 picked no word (a condition without = is a "
            "surface; for the part of speech write pos=名詞*)\n");
  EXPECT_EQ(find(quote("猫 qq") + " " + file).err, "");
}

}  // namespace

namespace {

// N-grams: runs of N consecutive words of one line, never across a line's
// end or a skipped word, each column the words' values joined by a space.
TEST(SorvikaCount, NgramsAreRunsOfOneLineBetweenSkippedWords) {
  test::TempDir dir;
  const std::string file =
      quote(sorvika::path_to_utf8(dir.write("a.txt", "猫 qq 猫 qq\n猫\nqq 猫 ZZ qq 猫\n")));
  const struct {
    const char* args;
    const char* table;
  } cases[] = {
      {"--ngram 2 --columns surface",
       "surface,count\r\nqq 猫,3\r\n猫 qq,2\r\nZZ qq,1\r\n猫 ZZ,1\r\n"},
      {"--ngram 3 --columns surface,unknown",
       "surface,unknown,count\r\n"
       "ZZ qq 猫,1 1 0,1\r\n"
       "qq 猫 ZZ,1 0 1,1\r\n"
       "qq 猫 qq,1 0 1,1\r\n"
       "猫 ZZ qq,0 1 1,1\r\n"
       "猫 qq 猫,0 1 0,1\r\n"},
      {"--ngram 2 --columns surface --skip ZZ", "surface,count\r\nqq 猫,3\r\n猫 qq,2\r\n"},
      {"--ngram 2 --columns surface --skip 猫", "surface,count\r\nZZ qq,1\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = count(std::string(c.args) + " " + file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.table) << c.args;
  }
  EXPECT_EQ(count("--ngram 1 " + file).status, 2);
  EXPECT_EQ(count("--ngram 10 " + file).status, 2);
}

}  // namespace

namespace {

// A file named as one of the table's own columns (count, lemma) gets its
// path as its per-file column, so that no header name is given twice.
TEST(SorvikaCount, AFileNamedAsAColumnIsNamedByItsPath) {
  test::TempDir dir;
  const std::string count_file = sorvika::path_to_utf8(dir.write("count", "猫\n"));
  const std::string lemma_file = sorvika::path_to_utf8(dir.write("lemma", "猫\n"));
  const std::string other = sorvika::path_to_utf8(dir.write("b.txt", "猫\n"));
  const auto r = count("--columns lemma --per-file --stats " + quote(count_file) + " " +
                       quote(lemma_file) + " " + quote(other));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> ordered = [&] {
    std::vector<std::string> names = {count_file, lemma_file, "b.txt"};
    std::sort(names.begin(), names.end());
    return names;
  }();
  std::string header = "lemma,count,per_million,range,dp";
  for (const auto& n : ordered) header += "," + n;
  EXPECT_EQ(r.out.substr(0, r.out.find("\r\n") + 2), header + "\r\n");
}

}  // namespace

namespace {

Result keywords_command(const std::string& args) {
  return run(quote(SORVIKA_KEYWORDS_EXE).c_str(), args);
}

// Keywords of a target of 8 words against a reference of 4, from its files
// and from a count table of them: a key on one side only (a zero count
// adds 0 to ll, and counts 0.5 in log_ratio), and keys on both.
TEST(SorvikaKeywords, CompareTheTargetWithAReference) {
  test::TempDir dir;
  const std::string target = quote(sorvika::path_to_utf8(dir.write("t.txt", "猫 猫 qq\n猫 だ\n")));
  const std::string reference = quote(sorvika::path_to_utf8(dir.write("r.txt", "だ qq ZZ\n")));
  // a, b: 猫 3,0; qq 1,1; だ 1,1; ZZ 0,1. N1 = 5, N2 = 3.
  const std::string table =
      "surface,count,ref_count,ll,log_ratio,simple_maths\r\n"
      "猫,3,0,2.8200,1.8480,600001.0000\r\n"
      "ZZ,0,1,1.9617,-1.7370,0.0000\r\n"
      "qq,1,1,0.1291,-0.7370,0.6000\r\n"
      "だ,1,1,0.1291,-0.7370,0.6000\r\n";
  const auto from_files = keywords_command("--columns surface --reference " + reference + " " + target);
  EXPECT_EQ(from_files.status, 0) << from_files.err;
  EXPECT_EQ(from_files.out, table);
  const std::string counted = quote(sorvika::path_to_utf8(dir / "r.csv"));
  ASSERT_EQ(count("--columns surface --per-file --stats -o " + counted + " " + reference).status, 0);
  EXPECT_EQ(keywords_command("--columns surface --reference-table " + counted + " " + target).out,
            table);
  EXPECT_EQ(keywords_command("--columns surface --min-count 2 --reference " + reference + " " +
                             target).out,
            "surface,count,ref_count,ll,log_ratio,simple_maths\r\n"
            "猫,3,0,2.8200,1.8480,600001.0000\r\n"
            "qq,1,1,0.1291,-0.7370,0.6000\r\n"
            "だ,1,1,0.1291,-0.7370,0.6000\r\n");
  // A table of other columns, or one that is no count table, is refused.
  const auto other = keywords_command("--columns lemma --reference-table " + counted + " " + target);
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("The reference counts other columns (\"surface\") than the target "
                           "(\"lemma\")"),
            std::string::npos)
      << other.err;
  const auto not_counts =
      keywords_command("--reference-table " + reference + " " + target);
  EXPECT_EQ(not_counts.status, 1);
  EXPECT_NE(not_counts.err.find("is not a table"), std::string::npos) << not_counts.err;
  EXPECT_EQ(keywords_command(target).status, 2);
}

}  // namespace

namespace {

Result collocates_command(const std::string& args) {
  return run(quote(SORVIKA_COLLOCATES_EXE).c_str(), args);
}

// Collocates of 猫 with one word each side, in "猫 qq 猫 ZZ" and "qq 猫":
// the two windows of the first line overlap on qq, which counts once, and
// the second line's window is cut at its start: R₁ = 3 of N = 6, f_n = 3,
// O(qq) = 2 of f_c = 2, O(ZZ) = 1 of 1. Skipping ZZ takes its place away:
// N = 5, R₁ = 2.
TEST(SorvikaCollocates, WindowsAroundTheNodeWithinItsLine) {
  test::TempDir dir;
  const std::string file = quote(sorvika::path_to_utf8(dir.write("a.txt", "猫 qq 猫 ZZ\nqq 猫\n")));
  const struct {
    const char* args;
    const char* table;
  } cases[] = {
      {"--window 1,1 --columns surface 猫",
       "surface,count,total,mi,t,ll,logdice\r\n"
       "qq,2,2,1.0000,0.7071,3.8191,13.6781\r\n"
       "ZZ,1,1,1.0000,0.5000,1.5876,13.0000\r\n"},
      {"--window 1,1 --columns surface --skip ZZ 猫",
       "surface,count,total,mi,t,ll,logdice\r\nqq,2,2,1.3219,0.8485,6.7301,13.6781\r\n"},
      {"--window 1,1 --columns surface --min-count 2 猫",
       "surface,count,total,mi,t,ll,logdice\r\nqq,2,2,1.0000,0.7071,3.8191,13.6781\r\n"},
      {"--window 0,1 --columns surface --sort t 猫",
       "surface,count,total,mi,t,ll,logdice\r\n"
       "ZZ,1,1,1.5850,0.6667,2.6341,13.0000\r\n"
       "qq,1,2,0.5850,0.3333,0.3669,12.6781\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = collocates_command(std::string(c.args) + " " + file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.table) << c.args;
  }
  EXPECT_EQ(collocates_command("--window 5 猫 " + file).status, 2);
  EXPECT_EQ(collocates_command("--sort x 猫 " + file).status, 2);
  const auto none = collocates_command("犬 " + file);
  EXPECT_EQ(none.out, "lemma,pos,count,total,mi,t,ll,logdice\r\n");
  EXPECT_NE(none.err.find("The node 犬 picked no word"), std::string::npos) << none.err;
}

}  // namespace

namespace {

// The dispersion plot, read back: one strip per input file with its name
// and its number of hits, and a tick per hit at its first word's place in
// the file ÷ the file's words, whatever blocks and workers shared the file.
TEST(FindWords, TheDispersionPlotHasAStripPerFileAndATickPerHit) {
  test::TempDir dir;
  // a.txt: 8 words, 猫 the 1st, 4th and 8th; b.txt: 2 words, no 猫.
  const std::vector<sorvika::TagTask> tasks = {
      sorvika::task_for_path(dir.write("a.txt", "猫 qq\nqq 猫 qq\nqq qq 猫\n")),
      sorvika::task_for_path(dir.write("b.txt", "qq ZZ\n"))};
  sorvika::FindOptions options;
  options.pattern = sorvika::parse_pattern("猫", kFields);
  for (const unsigned jobs : {1u, 3u}) {
    SCOPED_TRACE(jobs);
    sorvika::RunOptions run;
    run.jobs = jobs;
    run.block_bytes = 4;  // a block a line
    const auto found = sorvika::find_words(field_model(), tasks, options, run);
    const std::string svg = sorvika::dispersion_svg(found.concordance);
    std::vector<std::string> strips;
    for (std::size_t at = svg.find("<g class=\"strip\">"); at != std::string::npos;
         at = svg.find("<g class=\"strip\">", at + 1)) {
      strips.push_back(svg.substr(at, svg.find("</g>", at) - at));
    }
    ASSERT_EQ(strips.size(), 2u) << svg;
    const auto ticks = [](const std::string& strip) {
      std::vector<std::string> xs;
      for (std::size_t at = strip.find("<line class=\"hit\" x1=\""); at != std::string::npos;
           at = strip.find("<line class=\"hit\" x1=\"", at + 1)) {
        const std::size_t from = at + std::string("<line class=\"hit\" x1=\"").size();
        xs.push_back(strip.substr(from, strip.find('"', from) - from));
      }
      return xs;
    };
    EXPECT_NE(strips[0].find(">a.txt</text>"), std::string::npos);
    EXPECT_NE(strips[0].find(">3</text>"), std::string::npos);
    // 240 + 600 × (0, 3, 7) ÷ 8.
    EXPECT_EQ(ticks(strips[0]), (std::vector<std::string>{"240.00", "465.00", "765.00"}));
    EXPECT_NE(strips[1].find(">b.txt</text>"), std::string::npos);
    EXPECT_NE(strips[1].find(">0</text>"), std::string::npos);
    EXPECT_TRUE(ticks(strips[1]).empty());
  }
}

}  // namespace

namespace {

// --plot writes the plot beside the table, and never over a file read.
#ifndef _WIN32
// A reader of standard output that goes away stops the search, as it stops
// the other commands: status 141 and no message, whatever the sort.
TEST(SorvikaFind, AClosedPipeIsAStopWhateverTheSort) {
  test::TempDir dir;
  const std::string a = sorvika::path_to_utf8(dir.write("a.txt", test::cat_lines(30000)));
  for (const char* sort : {"text", "left"}) {
    SCOPED_TRACE(sort);
    const std::string status = sorvika::path_to_utf8(dir / "status");
    const std::string err = sorvika::path_to_utf8(dir / "err");
    test::run_command("( " + quote(SORVIKA_FIND_EXE) + " --dicdir " + quote(SORVIKA_FIELDDIC) +
                      " --sort " + sort + " '*' " + quote(a) + " 2>" + quote(err) +
                      "; echo $? >" + quote(status) + " ) | head -c 1 >/dev/null");
    EXPECT_EQ(test::read_bytes(dir / "status"), "141\n");
    EXPECT_EQ(test::read_bytes(dir / "err"), "");
  }
}
#endif

TEST(SorvikaFind, PlotIsWrittenAndNeverOverAnInput) {
  test::TempDir dir;
  const std::string a = sorvika::path_to_utf8(dir.write("a.txt", "猫 qq\n"));
  const std::string svg = sorvika::path_to_utf8(dir / "plot.svg");
  const auto r = find("--plot " + quote(svg) + " 猫 " + quote(a));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(test::read_bytes(dir / "plot.svg").find("<line class=\"hit\" x1=\"240.00\""),
            std::string::npos);
  // An input named as the plot is refused, and so is a name that is not
  // an SVG's.
  const std::string b = sorvika::path_to_utf8(dir.write("b.svg", "猫 qq\n"));
  const auto refused = find("--plot " + quote(b) + " 猫 " + quote(a) + " " + quote(b));
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(test::read_bytes(dir / "b.svg"), "猫 qq\n");
  const auto not_svg = find("--plot " + quote(sorvika::path_to_utf8(dir / "p.png")) + " 猫 " + quote(a));
  EXPECT_EQ(not_svg.status, 2);
  EXPECT_NE(not_svg.err.find("--plot writes SVG"), std::string::npos) << not_svg.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
}

}  // namespace

namespace {

// A PNG as a reader takes it: the signature, the header's size and kind,
// the rows (each after its filter byte) inflated back, every chunk's CRC.
TEST(PngBytes, HoldTheRowsAsAReaderTakesThem) {
  const std::string rgb = std::string("\xFF\x00\x00\x00\xFF\x00", 6) + std::string("\x00\x00\xFF\x10\x20\x30", 6);
  const std::string png = sorvika::png_bytes(2, 2, rgb);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  const auto u32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  std::vector<std::string> types;
  std::string idat;
  for (std::size_t at = 8; at < png.size();) {
    const std::uint32_t length = u32(at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, length);
    types.push_back(type);
    const std::string checked = type + data;
    EXPECT_EQ(u32(at + 8 + length),
              crc32(0L, reinterpret_cast<const Bytef*>(checked.data()),
                    static_cast<uInt>(checked.size())))
        << type;
    if (type == "IHDR") {
      EXPECT_EQ(data, std::string("\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0", 13));
    }
    if (type == "IDAT") idat = data;
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  std::string rows(14, '\0');
  uLongf size = rows.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                       reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())),
            Z_OK);
  EXPECT_EQ(rows.substr(0, size), std::string(1, '\0') + rgb.substr(0, 6) + std::string(1, '\0') +
                                      rgb.substr(6));
}

}  // namespace

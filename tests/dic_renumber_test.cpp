// Renumbering a dictionary's context IDs: the analyses must not change by a
// byte, a dictionary that is not what the tool expects is refused before
// anything is written, and a verified copy is found before its stock.
#include "dict/dic_renumber.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "dict/dic_compare.h"
#include "dict/dictionary.h"
#include "errors.h"
#include "fs/folder_lock.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "tag/modes.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

void copy_dictionary(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* f : sorvika::kDictionaryFiles) fs::copy_file(from / f, to / f);
}

// Swaps two neighbouring bytes of `feature` in the features of `dic`'s
// sys.dic, which keeps its size; and puts its modification time back, so
// that only its content tells.
void swap_feature_bytes(const fs::path& dic, const std::string& feature) {
  const fs::path file = dic / "sys.dic";
  const auto time = fs::last_write_time(file);
  std::string bytes = test::read_bytes(file);
  const std::size_t at = bytes.rfind(feature);
  ASSERT_NE(at, std::string::npos) << feature;
  std::swap(bytes[at + feature.size() - 1], bytes[at + feature.size() - 2]);
  test::write_bytes(file, bytes);
  fs::last_write_time(file, time);
}

void touch(const fs::path& file) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
}

// 猫's features as the first candidate of `dirs` gives them.
std::string cat_with_first_of(const std::vector<fs::path>& dirs) {
  sorvika::MecabModel model(sorvika::first_dictionary(dirs));
  sorvika::LineTagger tagger(model);
  return tagger.result("猫", sorvika::Mode{false, 2});
}

// Lines over the test dictionaries' words: their kana, "ん" (a word that is
// in every lattice and never on a best path), kanji and letters they lack
// (unknown words), spaces; drawn at random, the same every run.
std::string small_text() {
  const char* const pieces[] = {"あ", "い", "う", "え", "ん", "漢", "字",
                                "A", "B", "C", "猫", "E_F", " ", "x"};
  std::uint32_t seed = 12345;
  std::string text;
  for (int line = 0; line < 150; ++line) {
    seed = seed * 1103515245u + 12345u;
    const int n = 1 + static_cast<int>((seed >> 16) % 24);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    lines.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// Every line's result in each of the ten modes, one string per mode.
std::vector<std::string> all_modes(
    const fs::path& dicdir, std::string_view text,
    const std::optional<fs::path>& user_dic = std::nullopt) {
  sorvika::MecabModel model(dicdir, user_dic);
  sorvika::LineTagger tagger(model);
  std::vector<std::string> out;
  for (const auto& label : sorvika::mode_labels()) {
    const sorvika::Mode mode = sorvika::mode_from_label(label);
    std::string all;
    for (const auto& line : lines_of(text)) all += tagger.result(line, mode) + "|";
    out.push_back(all);
  }
  return out;
}

int run_dic(const std::string& args) {
  return test::run_command(test::shell_quote(SORVIKA_DIC_EXE) + " " + args +
                           " 2>/dev/null");
}

std::string q(const fs::path& p) { return test::shell_quote(sorvika::path_to_utf8(p)); }

// sorvika-dic info prints what the Options page and About show of a
// folder, and fails for a folder that holds no dictionary.
TEST(SorvikaDicInfo, PrintsTheKindCharsetAndFieldsOrSaysThereIsNone) {
  test::TempDir dir;
  ASSERT_EQ(run_dic("info /var/lib/mecab/dic/juman-utf8 > " + q(dir / "out.txt")), 0);
  EXPECT_EQ(test::read_bytes(dir / "out.txt"),
            "folder:  /var/lib/mecab/dic/juman-utf8\n"
            "kind:    JUMANDIC\n"
            "edition: 7.0\n"
            "charset: utf-8\n"
            "fields:  pos1,pos2,cType,cForm,lemma,kana,info\n"
            "renumbered copy: no\n"
            "engine:  Sorvika's own, with MeCab's results\n");
  EXPECT_EQ(run_dic("info " + q(dir.path())), 1);
  EXPECT_EQ(run_dic("info a b"), 2);
  // An empty name is a mistake in the command, not a missing UniDic.
  EXPECT_EQ(run_dic("info ''"), 2);
}

// Where our engine cannot give MeCab's results, info says that MeCab
// analyses, and why.
TEST(SorvikaDicInfo, NamesTheEngineAndWhyMecabsWhenItIsMecabs) {
  test::TempDir dir;
  const fs::path partial = dir / "partial";
  fs::copy(SORVIKA_TINYDIC, partial);
  const std::string dicrc = test::read_bytes(partial / "dicrc");
  fs::remove(partial / "dicrc");
  test::write_bytes(partial / "dicrc", dicrc + "partial = 1\n");
  // The same as sources, not compiled yet.
  const fs::path sources = dir / "partial-sources";
  fs::copy(SORVIKA_TINYDIC_SOURCES, sources);
  fs::remove(sources / "dicrc");
  test::write_bytes(sources / "dicrc", dicrc + "partial = 1\n");
  const struct {
    fs::path folder;
    std::string engine;
  } cases[] = {
      {SORVIKA_TINYDIC, "engine:  Sorvika's own, with MeCab's results\n"},
      {"/var/lib/mecab/dic/ipadic", "engine:  MeCab's, as it is compiled for EUC-JP, not UTF-8\n"},
      {partial, "engine:  MeCab's, as its dicrc sets MeCab's \"partial\"\n"},
      {sources, "engine:  MeCab's, as its dicrc sets MeCab's \"partial\"\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run_dic("info " + q(c.folder) + " > " + q(dir / "out.txt")), 0) << c.folder;
    const std::string out = test::read_bytes(dir / "out.txt");
    EXPECT_NE(out.find(c.engine), std::string::npos) << out;
  }
}

// compile into a place that cannot be a folder ends with the documented
// status and a message, not MeCab's own exit.
TEST(SorvikaDicCompile, APlaceThatCannotBeAFolderIsAFailure) {
  test::TempDir dir;
  dir.write("file", "x");
  EXPECT_EQ(run_dic("compile " + q(fs::path(SORVIKA_TINYDIC_SOURCES)) + " " + q(dir / "file")), 1);
  EXPECT_EQ(test::read_bytes(dir / "file"), "x");
}

// A renumbered twin made by the command, as a user makes one: count over
// `text`, then apply.
struct Twin {
  test::TempDir dir;
  fs::path maps = dir / "maps";
  fs::path twin = dir / "twin";
  Twin(const fs::path& stock, const std::string& text) {
    const fs::path input = dir.write("text.txt", text);
    EXPECT_EQ(run_dic("count --dicdir " + q(stock) + " " + q(maps) + " " + q(input)), 0);
    EXPECT_EQ(run_dic("apply --maps " + q(maps) + " " + q(stock) + " " + q(twin)), 0);
  }
};

bool is_identity(const sorvika::IdOrder& order) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] != i) return false;
  }
  return true;
}

// ----------------------------------------------------------------- twins

class RenumberedTwin : public testing::TestWithParam<const char*> {};

TEST_P(RenumberedTwin, AnalysesTheSameInEveryModeAndInMeCabsOwnOutputs) {
  const fs::path stock = GetParam();
  const std::string text = small_text();
  Twin t(stock, text);
  ASSERT_TRUE(fs::exists(t.twin / "sys.dic"));
  EXPECT_EQ(sorvika::compare_analyses(stock, t.twin, text), "");
  EXPECT_EQ(all_modes(stock, text), all_modes(t.twin, text));
  for (const char* f : {"char.bin", "dicrc"}) {
    EXPECT_EQ(test::read_bytes(t.twin / f), test::read_bytes(stock / f)) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(TestDictionaries, RenumberedTwin,
                         testing::Values(SORVIKA_TINYDIC, SORVIKA_CTXDIC));

// The dictionary with many IDs is really renumbered, and a fault in the
// matrix shows in its analyses: the comparison above can fail.
TEST(RenumberedTwin, ManyIdsAreMovedAndAMatrixLeftAsItWasIsCaught) {
  const std::string text = small_text();
  Twin t(SORVIKA_CTXDIC, text);
  const auto maps = sorvika::read_maps(t.maps);
  EXPECT_FALSE(is_identity(maps.left));
  EXPECT_FALSE(is_identity(maps.right));
  EXPECT_NE(test::read_bytes(t.twin / "sys.dic"),
            test::read_bytes(fs::path(SORVIKA_CTXDIC) / "sys.dic"));
  fs::copy_file(fs::path(SORVIKA_CTXDIC) / "matrix.bin", t.twin / "matrix.bin",
                fs::copy_options::overwrite_existing);
  EXPECT_NE(sorvika::compare_analyses(SORVIKA_CTXDIC, t.twin, text), "");
}

// The real UniDic with the maps shipped in packaging/unidic-maps, on real
// Japanese text: ~5 s for the copy, so done once, in one test.
TEST(RenumberedUniDic, SameOutputsInAllTenModesAndMeCabsOwn) {
  const fs::path stock = "/var/lib/mecab/dic/unidic";
  if (!fs::exists(stock / "sys.dic")) GTEST_SKIP() << "no UniDic in " << stock;
  test::TempDir dir;
  sorvika::renumber_dictionary(stock, dir / "unidic",
                               sorvika::read_maps(SORVIKA_UNIDIC_MAPS));
  const std::string text(sorvika::kCheckSample);
  EXPECT_EQ(sorvika::compare_analyses(stock, dir / "unidic", text), "");
  EXPECT_EQ(all_modes(stock, text), all_modes(dir / "unidic", text));
}

// A user dictionary whose words leave their context IDs to MeCab's
// compiler, which takes them from left-id.def and right-id.def by the
// words' features (through rewrite.def): compiled against the renumbered
// copy, it must tag exactly as compiled against the stock dictionary. Its
// words are chosen to win over the dictionary's own, so that their IDs
// decide their neighbours.
TEST(RenumberedTwin, AUserDictionaryCompiledAgainstTheCopyTagsAsAgainstTheStock) {
  test::TempDir dir;
  const fs::path stock = dir / "dic";
  copy_dictionary(SORVIKA_CTXDIC, stock);
  // MeCab's compiler wants as many left features as the matrix has rows
  // (lsize, 7) and right ones as it has columns (rsize, 5), though left
  // IDs number 5 and right ones 7: several features share an ID.
  dir.write("dic/left-id.def",
            "0 BOS\n1 l1\n2 l2\n3 l3\n4 l4\n1 m1\n3 m3\n");
  dir.write("dic/right-id.def", "0 BOS\n2 r2\n4 r4\n5 r5\n6 r6\n");
  dir.write("dic/rewrite.def",
            "[unigram rewrite]\n*,*,*\t$1,$2,$3\n\n"
            "[left rewrite]\n*,*,*\t$2\n\n"
            "[right rewrite]\n*,*,*\t$3\n");
  const std::string text =
      small_text() + "かあいう\nあかあう\nいうかあい\nうえかあかあ\nいういう漢\n";
  Twin t(stock, text);
  ASSERT_TRUE(fs::exists(t.twin / "sys.dic"));

  const fs::path words = dir.write(
      "user.csv",
      "かあ,,,-2000,u0,l3,r2\nいう,,,-2500,u1,m1,r6\nうえ,,,-1500,u2,m3,r4\n"
      "あう,,,-1800,u3,l4,r5\n");
  const auto compile = [&](const fs::path& dic, const fs::path& out) {
    EXPECT_EQ(test::run_command(test::shell_quote(SORVIKA_DICT_INDEX) + " -d " +
                                q(dic) + " -u " + q(out) +
                                " -f utf-8 -t utf-8 " + q(words) + " >/dev/null 2>&1"),
              0)
        << "compiling the user dictionary against " << dic;
  };
  compile(stock, dir / "stock-user.dic");
  compile(t.twin, dir / "twin-user.dic");
  // The words' IDs were renumbered, and the user words take part.
  EXPECT_TRUE(test::read_bytes(dir / "stock-user.dic") !=
              test::read_bytes(dir / "twin-user.dic"))
      << "the user words' context IDs are the same in both";
  const auto with_user = all_modes(stock, text, dir / "stock-user.dic");
  EXPECT_NE(with_user, all_modes(stock, text));
  EXPECT_EQ(all_modes(t.twin, text, dir / "twin-user.dic"), with_user);
}

// ------------------------------------------------------------- refusals

std::uint32_t u32_at(const fs::path& f, std::size_t at) {
  const std::string bytes = test::read_bytes(f);
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void patch(const fs::path& f, std::size_t at, const void* bytes, std::size_t n) {
  std::string data = test::read_bytes(f);
  std::memcpy(data.data() + at, bytes, n);
  test::write_bytes(f, data);
}

struct Refusal {
  const char* what;
  std::function<void(const fs::path& dic)> spoil;
  const char* file;
  const char* reason;
  bool maps_of_another_size = false;
};

class ApplyRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ApplyRefuses, NamingTheFileAndWhyAndWritingNothing) {
  const Refusal& c = GetParam();
  test::TempDir dir;
  copy_dictionary(SORVIKA_CTXDIC, dir / "dic");
  c.spoil(dir / "dic");
  sorvika::IdMaps maps{sorvika::IdOrder(5), sorvika::IdOrder(7)};
  std::iota(maps.left.begin(), maps.left.end(), 0);
  std::iota(maps.right.begin(), maps.right.end(), 0);
  if (c.maps_of_another_size) maps.right.push_back(7);
  std::string message = "(not refused)";
  try {
    sorvika::renumber_dictionary(dir / "dic", dir / "out", maps);
  } catch (const sorvika::DictionaryError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(sorvika::in_quotes(sorvika::path_to_utf8(dir / "dic" / c.file)) +
                         " " + c.reason),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("Nothing was written."), std::string::npos) << message;
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"dic"});
}

void resize(const fs::path& f, std::intmax_t by) {
  fs::resize_file(f, static_cast<std::uintmax_t>(static_cast<std::intmax_t>(fs::file_size(f)) + by));
}

const Refusal kRefusals[] = {
    {"wrong magic", [](const fs::path& d) {
       const std::uint32_t m = u32_at(d / "sys.dic", 0) ^ 0x100;
       patch(d / "sys.dic", 0, &m, 4);
     }, "sys.dic", "does not have the size its header gives"},
    {"truncated sys dic", [](const fs::path& d) { resize(d / "sys.dic", -16); },
     "sys.dic", "does not have the size its header gives"},
    {"truncated unk dic", [](const fs::path& d) { resize(d / "unk.dic", -3); },
     "unk.dic", "does not have the size its header gives"},
    {"shorter than a header", [](const fs::path& d) { fs::resize_file(d / "sys.dic", 40); },
     "sys.dic", "is too short to be a MeCab dictionary (40 bytes)"},
    {"wrong version", [](const fs::path& d) {
       const std::uint32_t v = 101;
       patch(d / "sys.dic", 4, &v, 4);
     }, "sys.dic", "is a dictionary of version 101; this tool knows version 102"},
    {"unk dic of the system type", [](const fs::path& d) {
       fs::copy_file(d / "sys.dic", d / "unk.dic", fs::copy_options::overwrite_existing);
     }, "unk.dic", "is a dictionary of type 0, not 2"},
    {"matrix of another size than sys dic", [](const fs::path& d) {
       const std::uint16_t head[2] = {5, 5};
       std::string m(reinterpret_cast<const char*>(head), 4);
       m += std::string(2 * 5 * 5, '\0');
       test::write_bytes(d / "matrix.bin", m);
     }, "matrix.bin", "is 5 x 5, but"},
    {"matrix cut short", [](const fs::path& d) { resize(d / "matrix.bin", -2); },
     "matrix.bin", "holds 72 bytes, but its 7 x 5 costs take 74"},
    {"word with an ID outside the matrix", [](const fs::path& d) {
       const std::uint32_t dsize = u32_at(d / "sys.dic", 24);
       const std::uint16_t lc = 5;  // rsize is 5
       patch(d / "sys.dic", 72 + dsize, &lc, 2);
     }, "sys.dic", "has a word (token 0) with context IDs 5/"},
    {"char bin missing", [](const fs::path& d) { fs::remove(d / "char.bin"); },
     "char.bin", "is missing"},
    {"maps for another dictionary", [](const fs::path&) {}, "sys.dic",
     "has 5 left and 7 right context IDs, but the maps are for 5 and 8", true},
};

INSTANTIATE_TEST_SUITE_P(Dictionaries, ApplyRefuses, testing::ValuesIn(kRefusals),
                         test::CaseName());

TEST(ApplyRefuses, AFolderThatIsNoRenumberedCopyIsLeftAlone) {
  test::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  test::write_bytes(out / "mine.txt", "keep");
  Twin t(SORVIKA_CTXDIC, small_text());
  const auto maps = sorvika::read_maps(t.maps);
  EXPECT_THROW(sorvika::renumber_dictionary(SORVIKA_CTXDIC, out, maps),
               sorvika::OutputError);
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"out"});
  EXPECT_EQ(test::read_bytes(out / "mine.txt"), "keep");
  // An earlier copy of its own is replaced.
  sorvika::renumber_dictionary(SORVIKA_CTXDIC, t.twin, maps);
  EXPECT_EQ(sorvika::compare_analyses(SORVIKA_CTXDIC, t.twin, "あいう漢え"), "");
}

// -------------------------------------------------------------- counting

struct OrderCase {
  const char* what;
  std::vector<std::uint64_t> counts;
  sorvika::IdOrder order;
};

class CountOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(CountOrder, ZeroStaysThenMostCountedThenUnseenInOldOrder) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(sorvika::order_by_count(c.counts), c.order);
  // The map file lists the seen IDs only, and reads back as the whole order.
  const std::string file = sorvika::format_map(c.order, c.counts, "test");
  EXPECT_EQ(sorvika::parse_map(file, "map"), c.order) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountOrder,
    testing::Values(
        OrderCase{"most counted first ties by old ID", {1, 3, 9, 3}, {0, 2, 1, 3}},
        OrderCase{"zero stays though never counted", {0, 2, 5}, {0, 2, 1}},
        OrderCase{"zero stays though others are counted more", {1, 0, 7, 0, 1, 0},
                  {0, 2, 4, 1, 3, 5}},
        OrderCase{"unseen keep their old order", {4, 0, 0, 0, 1}, {0, 4, 1, 2, 3}},
        OrderCase{"one id", {7}, {0}}),
    test::CaseName());

struct BadMap {
  const char* what;
  const char* text;
  const char* reason;
};

class MapFileRefused : public testing::TestWithParam<BadMap> {};

TEST_P(MapFileRefused, SayingWhichLine) {
  const BadMap& c = GetParam();
  try {
    sorvika::parse_map(c.text, "m.txt");
    FAIL() << "accepted";
  } catch (const sorvika::DictionaryError& e) {
    EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, MapFileRefused,
    testing::Values(BadMap{"no size", "# x\n0\n", "line 2 should say \"ids N\""},
                    BadMap{"empty", "", "ends without \"ids N\""},
                    BadMap{"id out of range", "ids 3\n0\n3\n", "line 3 names ID 3 of only 3"},
                    BadMap{"id twice", "ids 3\n0 5\n2 1\n2 1\n", "line 4 lists ID 2 a second time"},
                    BadMap{"zero not first", "ids 3\n1\n0\n", "line 2 should list ID 0 first"},
                    BadMap{"not a number", "ids 3\n0\nx\n", "line 3 is not an ID"}),
    test::CaseName());

// Counting takes every node of the lattice, not just the best path: "ん"
// has a word that is never on one, with IDs no other word has, and the
// unknown kanji come from unk.dic.
TEST(CountContexts, EveryLatticeNodeIsCounted) {
  sorvika::MecabModel model(fs::path(SORVIKA_CTXDIC));
  sorvika::ContextCounter counter(model);
  counter.add_line("あんい漢");
  const auto& c = counter.counts();
  ASSERT_EQ(c.left.size(), 5u);
  ASSERT_EQ(c.right.size(), 7u);
  EXPECT_GT(c.left[4], 0u);
  EXPECT_GT(c.right[6], 0u);
  sorvika::LineTagger tagger(model);
  EXPECT_EQ(tagger.result("あんい漢", sorvika::Mode{false, 1}).find("never"),
            std::string::npos);
  EXPECT_GT(std::accumulate(c.left.begin(), c.left.end(), std::uint64_t{0}), 4u);
  EXPECT_GT(c.left[3] + c.right[2], 0u);  // KANJI,3,2 of unk.def
}

// Each ID counts the cost lookups it takes part in: a node starting at a
// position is looked up once with every node ending there, and the reverse.
// "あい": BOS | あ (1,5) あ (3,5) | い (3,4) い (3,2) | EOS, so eight lookups.
TEST(CountContexts, EachIdCountsTheLookupsItTakesPartIn) {
  sorvika::MecabModel model(fs::path(SORVIKA_CTXDIC));
  sorvika::ContextCounter counter(model);
  counter.add_line("あい");
  const auto& c = counter.counts();
  EXPECT_EQ(c.left, (std::vector<std::uint64_t>{2, 1, 0, 5, 0}));
  EXPECT_EQ(c.right, (std::vector<std::uint64_t>{2, 0, 1, 0, 1, 4, 0}));
}

// ---------------------------------------------------------- search order

// A stock dictionary, a verified renumbered copy of it, and another folder.
class VerifiedCopy : public testing::Test {
 protected:
  void SetUp() override {
    copy_dictionary(SORVIKA_TINYDIC, stock_);
    Twin t(stock_, small_text());
    sorvika::renumber_dictionary(stock_, copy_, sorvika::read_maps(t.maps));
    sorvika::mark_verified(copy_, sorvika::dictionary_identity(stock_));
    copy_dictionary(SORVIKA_TINYDIC, other_);
  }
  std::vector<fs::path> search(std::string* note = nullptr) {
    return sorvika::with_verified_copy({dir_ / "none", stock_, other_}, copy_, note);
  }
  test::TempDir dir_;
  fs::path stock_ = dir_ / "stock";
  fs::path copy_ = dir_ / "cache" / "sorvika" / "unidic";
  fs::path other_ = dir_ / "other";
};

TEST_F(VerifiedCopy, ComesJustBeforeTheDictionaryItWasMadeFrom) {
  std::string note = "(unset)";
  EXPECT_EQ(search(&note), (std::vector<fs::path>{dir_ / "none", copy_, stock_, other_}));
  EXPECT_EQ(note, "");
  EXPECT_TRUE(sorvika::is_verified_copy_of(copy_, stock_));
  EXPECT_EQ(sorvika::copy_problem(copy_, stock_, sorvika::CopyCheck::content), "");
}

// A byte changed in place with its time put back: loads, which look at
// sizes and times only, cannot tell; reading the content can.
TEST_F(VerifiedCopy, ADamagedFeatureWithItsTimeRestoredIsFoundByItsContent) {
  swap_feature_bytes(copy_, "noun,cat");
  EXPECT_TRUE(sorvika::is_verified_copy_of(copy_, stock_));
  const sorvika::CopyState state =
      sorvika::check_copy(copy_, stock_, sorvika::CopyCheck::content);
  EXPECT_EQ(state.kind, sorvika::CopyState::Kind::damaged);
  EXPECT_NE(state.why.find("sys.dic\" is damaged"), std::string::npos) << state.why;
}

// Of several places a copy may be (the package's for every user, then the
// user's own), the first good one is taken; when none is, the note speaks
// of the first that once was, and of how that one is made again.
TEST_F(VerifiedCopy, TheFirstGoodCopyOfSeveralPlacesIsTaken) {
  const fs::path everyones = dir_ / "var" / "unidic";
  const auto search_both = [&](std::string* note) {
    return sorvika::with_verified_copy(
        {dir_ / "none", stock_, other_},
        {sorvika::CopyPlace{everyones, "the package"}, sorvika::CopyPlace{copy_, "prepare"}},
        note);
  };
  std::string note = "(unset)";
  EXPECT_EQ(search_both(&note), (std::vector<fs::path>{dir_ / "none", copy_, stock_, other_}));
  EXPECT_EQ(note, "");

  fs::create_directories(everyones.parent_path());
  fs::copy(copy_, everyones);
  sorvika::mark_verified(everyones, sorvika::dictionary_identity(stock_));
  EXPECT_EQ(search_both(&note),
            (std::vector<fs::path>{dir_ / "none", everyones, stock_, other_}));

  // The package's copy damaged: the user's serves, and nothing need be said.
  test::write_bytes(everyones / "char.bin", test::read_bytes(everyones / "char.bin") + "x");
  EXPECT_EQ(search_both(&note), (std::vector<fs::path>{dir_ / "none", copy_, stock_, other_}));
  EXPECT_EQ(note, "");

  fs::resize_file(copy_ / "matrix.bin", 2);
  EXPECT_EQ(search_both(&note), (std::vector<fs::path>{dir_ / "none", stock_, other_}));
  EXPECT_NE(note.find("char.bin\" has changed"), std::string::npos) << note;
  EXPECT_NE(note.find("; the package makes the copy again."), std::string::npos) << note;
}

struct Staleness {
  const char* what;
  std::function<void(const fs::path& stock, const fs::path& copy, const fs::path& other)> change;
  const char* note;  // in the note for the user; "" for no note
};

class StaleCopy : public VerifiedCopy, public testing::WithParamInterface<Staleness> {};

TEST_P(StaleCopy, IsPassedOverForTheStockDictionary) {
  GetParam().change(stock_, copy_, other_);
  std::string note;
  const auto dirs = search(&note);
  EXPECT_EQ(dirs, (std::vector<fs::path>{dir_ / "none", stock_, other_}));
  if (*GetParam().note == '\0') {
    EXPECT_EQ(note, "");
  } else {
    EXPECT_NE(note.find(GetParam().note), std::string::npos) << note;
    EXPECT_NE(note.find("Using \"" + stock_.string() + "\""), std::string::npos) << note;
  }
  // What is tagged with is the stock's, not what the copy now says.
  EXPECT_EQ(cat_with_first_of(dirs), "猫_noun_cat");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StaleCopy,
    testing::Values(
        Staleness{"never verified", [](auto&, auto& copy, auto&) {
                    fs::remove(copy / sorvika::kVerifiedMarker);
                  }, ""},
        Staleness{"stock updated since", [](auto& stock, auto&, auto&) {
                    fs::last_write_time(stock / "sys.dic",
                                        fs::last_write_time(stock / "sys.dic") +
                                            std::chrono::hours(1));
                  }, "before it was updated"},
        Staleness{"stock dicrc edited", [](auto& stock, auto&, auto&) {
                    test::write_bytes(stock / "dicrc",
                                      test::read_bytes(stock / "dicrc") + "\n");
                  }, "before it was updated"},
        Staleness{"copy cut short", [](auto&, auto& copy, auto&) {
                    fs::resize_file(copy / "matrix.bin", 2);
                  }, "matrix.bin\" has changed"},
        Staleness{"copy's feature damaged, same size", [](auto&, auto& copy, auto&) {
                    swap_feature_bytes(copy, "noun,cat");
                    touch(copy / "sys.dic");
                  }, "sys.dic\" has changed"},
        Staleness{"copy's dicrc rewritten as it was", [](auto&, auto& copy, auto&) {
                    test::write_bytes(copy / "dicrc", test::read_bytes(copy / "dicrc"));
                    touch(copy / "dicrc");
                  }, "dicrc\" has changed"},
        Staleness{"copy's char.bin gone", [](auto&, auto& copy, auto&) {
                    fs::remove(copy / "char.bin");
                  }, "char.bin\" is missing"},
        Staleness{"marker of an earlier version", [](auto& stock, auto& copy, auto&) {
                    std::string id = sorvika::dictionary_identity(stock);
                    id.replace(0, id.find('\n'), "sorvika verified copy 1");
                    test::write_bytes(copy / sorvika::kVerifiedMarker, id);
                  }, "earlier sorvika-dic"},
        Staleness{"verified against another folder", [](auto&, auto& copy, auto& other) {
                    sorvika::mark_verified(copy, sorvika::dictionary_identity(other));
                  }, "made from another UniDic"}),
    test::CaseName());

// A verified copy that MeCab cannot load (damaged since) gives way to the
// dictionary after it, and the message is about that one.
TEST(VerifiedCopyLoading, FallsBackToTheNextDictionary) {
  test::TempDir dir;
  dir.write("dicrc", "config-charset = utf8\n");
  dir.write("sys.dic", "not a dictionary");
  dir.write(sorvika::kVerifiedMarker, "x");
  std::string message = "(loaded)";
  try {
    sorvika::load_unidic({dir.path(), SORVIKA_TINYDIC}, false);
  } catch (const sorvika::DictionaryError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(std::string(SORVIKA_TINYDIC) + "\" is not UniDic"),
            std::string::npos)
      << message;
}

TEST(CacheFolder, FollowsXdgCacheHomeElseHome) {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  test::set_env("XDG_CACHE_HOME", "/x/cache");
  EXPECT_EQ(sorvika::renumbered_unidic_dir(), fs::path("/x/cache/sorvika/unidic"));
  test::set_env("XDG_CACHE_HOME", "relative");  // to be ignored, says XDG
  EXPECT_EQ(sorvika::renumbered_unidic_dir(), fs::path(home) / ".cache/sorvika/unidic");
  if (saved) {
    test::set_env("XDG_CACHE_HOME", *saved);
  } else {
    test::unset_env("XDG_CACHE_HOME");
  }
}

// prepare, end to end on the test dictionary: a copy in the cache folder,
// verified and then found; left as it is while the stock stays the same.
TEST(Prepare, MakesAVerifiedCopyInTheCacheFolder) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(SORVIKA_CTXDIC, stock);
  Twin t(stock, small_text());
  const std::string command = "XDG_CACHE_HOME=" + q(dir / "cache") + " " +
                              test::shell_quote(SORVIKA_DIC_EXE) + " prepare --dicdir " +
                              q(stock) + " --maps " + q(t.maps) + " 2>" + q(dir / "log");
  ASSERT_EQ(test::run_command(command), 0) << test::read_bytes(dir / "log");
  const fs::path copy = dir / "cache" / "sorvika" / "unidic";
  EXPECT_TRUE(sorvika::is_verified_copy_of(copy, stock));
  EXPECT_EQ(sorvika::with_verified_copy({stock}, copy), (std::vector<fs::path>{copy, stock}));
  EXPECT_EQ(sorvika::compare_analyses(stock, copy, small_text()), "");
  EXPECT_EQ(test::read_bytes(copy / "matrix.bin"), test::read_bytes(t.twin / "matrix.bin"));
  // Nothing left beside the copy.
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"cache", "log", "stock"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache" / "sorvika"), fs::directory_iterator()), 1);

  ASSERT_EQ(test::run_command(command), 0);
  EXPECT_NE(test::read_bytes(dir / "log").find("nothing to do"), std::string::npos);

  fs::last_write_time(stock / "sys.dic",
                      fs::last_write_time(stock / "sys.dic") + std::chrono::hours(1));
  EXPECT_FALSE(sorvika::is_verified_copy_of(copy, stock));
  ASSERT_EQ(test::run_command(command), 0) << test::read_bytes(dir / "log");
  EXPECT_TRUE(sorvika::is_verified_copy_of(copy, stock));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cache" / "sorvika"), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// ------------------------------------------------- folders beside a copy

struct Beside {
  const char* what;
  std::function<void(const fs::path& dir)> make;  // in the folder of "unidic"
  const char* name;                               // what it made
  bool removed;
};

class LeftoverCleanup : public testing::TestWithParam<Beside> {};

// Only folders of the names a run makes are taken away; nothing is
// followed out of the folder, and nothing else of that folder is touched.
TEST_P(LeftoverCleanup, TakesOnlyFoldersOfTheNamesItMakes) {
  test::TempDir dir;
  const fs::path cache = dir / "cache";
  fs::create_directories(cache / "unidic");
  test::write_bytes(cache / "unidic" / "sys.dic", "copy");
  GetParam().make(cache);
  const auto removed = sorvika::remove_leftover_side_folders(cache / "unidic");
  const fs::path made = cache / GetParam().name;
  EXPECT_EQ(!fs::exists(fs::symlink_status(made)), GetParam().removed);
  EXPECT_EQ(removed, GetParam().removed ? std::vector<fs::path>{made} : std::vector<fs::path>{});
  EXPECT_EQ(test::read_bytes(cache / "unidic" / "sys.dic"), "copy");
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "keep") || !fs::exists(dir / "elsewhere"));
}

// The names in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(sorvika::path_to_utf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void folder(const fs::path& dir) {
  fs::create_directories(dir);
  test::write_bytes(dir / "sys.dic", "x");
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftoverCleanup,
    testing::Values(
        Beside{"partial copy", [](auto& c) { folder(c / ".unidic.partial-123"); },
               ".unidic.partial-123", true},
        Beside{"replaced copy", [](auto& c) { folder(c / ".unidic.old-9"); },
               ".unidic.old-9", true},
        Beside{"unverified copy of an earlier version",
               [](auto& c) {
                 folder(c / "unidic.unverified");
                 test::write_bytes(c / "unidic.unverified" / sorvika::kRenumberedMarker, "");
               },
               "unidic.unverified", true},
        Beside{"unverified without our marker", [](auto& c) { folder(c / "unidic.unverified"); },
               "unidic.unverified", false},
        Beside{"no number", [](auto& c) { folder(c / ".unidic.partial-"); },
               ".unidic.partial-", false},
        Beside{"more than a number", [](auto& c) { folder(c / ".unidic.partial-12x"); },
               ".unidic.partial-12x", false},
        Beside{"another kind", [](auto& c) { folder(c / ".unidic.backup-1"); },
               ".unidic.backup-1", false},
        Beside{"another folder's", [](auto& c) { folder(c / ".unidic2.partial-1"); },
               ".unidic2.partial-1", false},
        Beside{"a file of that name",
               [](auto& c) { test::write_bytes(c / ".unidic.old-5", "mine"); },
               ".unidic.old-5", false},
        Beside{"a link of that name to a folder elsewhere",
               [](auto& c) {
                 folder(c.parent_path() / "elsewhere");
                 test::write_bytes(c.parent_path() / "elsewhere" / "keep", "");
                 fs::create_directory_symlink(c.parent_path() / "elsewhere",
                                              c / ".unidic.partial-7");
               },
               ".unidic.partial-7", false}),
    test::CaseName());

// ------------------------------------------------------------ prepare

std::string prepare_command(const fs::path& dir, const fs::path& stock,
                            const fs::path& maps, const std::string& log) {
  return "XDG_CACHE_HOME=" + q(dir / "cache") + " " + test::shell_quote(SORVIKA_DIC_EXE) +
         " prepare --dicdir " + q(stock) + " --maps " + q(maps) + " 2>" + q(dir / log);
}

class PrepareAtOnce : public testing::TestWithParam<const char*> {};

// Runs that start together each end with the one verified copy, and leave
// nothing else beside it.
TEST_P(PrepareAtOnce, BothSucceedAndLeaveOnlyTheCopy) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(GetParam(), stock);
  Twin t(stock, small_text());
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(dir / "cache");
    int status[2] = {-1, -1};
    std::jthread first([&] { status[0] = test::run_command(prepare_command(dir.path(), stock, t.maps, "log1")); });
    std::jthread second([&] { status[1] = test::run_command(prepare_command(dir.path(), stock, t.maps, "log2")); });
    first.join();
    second.join();
    EXPECT_EQ(status[0], 0) << test::read_bytes(dir / "log1");
    EXPECT_EQ(status[1], 0) << test::read_bytes(dir / "log2");
    EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"cache", "log1", "log2", "stock"}));
    EXPECT_EQ(names_in(dir / "cache" / "sorvika"), std::vector<std::string>{"unidic"})
        << "round " << round;
    const fs::path copy = dir / "cache" / "sorvika" / "unidic";
    EXPECT_EQ(sorvika::copy_problem(copy, stock, sorvika::CopyCheck::content), "");
  }
}

INSTANTIATE_TEST_SUITE_P(TestDictionaries, PrepareAtOnce,
                         testing::Values(SORVIKA_TINYDIC, SORVIKA_CTXDIC));

// While another holds the copy's lock, prepare says it waits and touches
// nothing, not even a work folder of the holder's; then it does its work.
TEST(Prepare, WaitsForTheHolderOfTheLockAndTouchesNothingMeanwhile) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(SORVIKA_TINYDIC, stock);
  Twin t(stock, small_text());
  const fs::path copy = dir / "cache" / "sorvika" / "unidic";
  auto held = std::make_unique<sorvika::FolderLock>(copy);
  const fs::path holders = copy.parent_path() / ".unidic.partial-42";
  folder(holders);
  int status = -1;
  std::jthread prepare([&] { status = test::run_command(prepare_command(dir.path(), stock, t.maps, "log")); });
  const auto said = [&] {
    return fs::exists(dir / "log") &&
           test::read_bytes(dir / "log").find("another sorvika-dic is preparing " +
                                              copy.string() + ", waiting") != std::string::npos;
  };
  for (int i = 0; i < 1000 && !said(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(said()) << test::read_bytes(dir / "log");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(fs::exists(holders / "sys.dic"));
  EXPECT_FALSE(fs::exists(copy));
  held.reset();
  prepare.join();
  EXPECT_EQ(status, 0) << test::read_bytes(dir / "log");
  EXPECT_TRUE(sorvika::is_verified_copy_of(copy, stock));
}

// What a killed run left (its work folder, a replaced copy, its lock file)
// goes at the next prepare, which says so; a folder of the user's beside
// the copy stays.
TEST(Prepare, RemovesWhatAKilledRunLeftAndNothingElse) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(SORVIKA_CTXDIC, stock);
  Twin t(stock, small_text());
  const fs::path cache = dir / "cache" / "sorvika";
  folder(cache / ".unidic.partial-3141");
  folder(cache / ".unidic.old-2718");
  folder(cache / ".unidic.mine");
  test::write_bytes(cache / ".unidic.lock", "");
  ASSERT_EQ(test::run_command(prepare_command(dir.path(), stock, t.maps, "log")), 0)
      << test::read_bytes(dir / "log");
  EXPECT_EQ(names_in(cache), (std::vector<std::string>{".unidic.mine", "unidic"}));
  EXPECT_NE(test::read_bytes(dir / "log").find(".unidic.partial-3141, left by a run"),
            std::string::npos) << test::read_bytes(dir / "log");
}

// sorvika-tag passes over a copy changed since it was verified, says so,
// and tags with the stock UniDic.
TEST(TagCommand, PassesOverAChangedCopyWithANote) {
  const fs::path stock = sorvika::first_dictionary(sorvika::stock_unidic_candidates());
  if (stock.empty()) GTEST_SKIP() << "no UniDic";
  test::TempDir dir;
  const fs::path copy = dir / "cache" / "sorvika" / "unidic";
  // Not a renumbered UniDic, which would take 725 MB: only what the
  // check at each start looks at.
  copy_dictionary(SORVIKA_TINYDIC, copy);
  sorvika::mark_verified(copy, sorvika::dictionary_identity(stock));
  ASSERT_EQ(sorvika::with_verified_copy({stock}, copy), (std::vector<fs::path>{copy, stock}));
  touch(copy / "sys.dic");
  dir.write("a.txt", "猫が鳴く\n");
  dir.write("b.txt", "猫が鳴く\n");
  const std::string tag = test::shell_quote(SORVIKA_TAG_EXE);
  ASSERT_EQ(test::run_command("cd " + q(dir.path()) + " && XDG_CACHE_HOME=" + q(dir / "cache") +
                              " " + tag + " tag9 a.txt 2>log"),
            0) << test::read_bytes(dir / "log");
  const std::string log = test::read_bytes(dir / "log");
  EXPECT_NE(log.find("The renumbered UniDic is not used: \"" + (copy / "sys.dic").string() +
                     "\" has changed since it was verified. Using \"" + stock.string() + "\""),
            std::string::npos) << log;
  ASSERT_EQ(test::run_command("cd " + q(dir.path()) + " && " + tag + " --dicdir " + q(stock) +
                              " tag9 b.txt 2>/dev/null"),
            0);
  EXPECT_NE(test::read_bytes(dir / "b_TAG.txt").find("猫"), std::string::npos);
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::read_bytes(dir / "b_TAG.txt"));
}

// verify reads the copy whole: a feature damaged in place, its time put
// back, passes every load's check but not verify's, which then retires
// the copy so that loads take the stock dictionary.
TEST(Verify, FindsADamagedCopyThatLoadsCannotSeeAndRetiresIt) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(SORVIKA_TINYDIC, stock);
  Twin t(stock, small_text());
  const std::string env = "XDG_CACHE_HOME=" + q(dir / "cache") + " ";
  const std::string verify = env + test::shell_quote(SORVIKA_DIC_EXE) + " verify --dicdir " +
                             q(stock) + " 2>" + q(dir / "log");
  const fs::path copy = dir / "cache" / "sorvika" / "unidic";

  EXPECT_NE(test::run_command(verify), 0);
  EXPECT_NE(test::read_bytes(dir / "log").find("holds no verified renumbered copy"),
            std::string::npos) << test::read_bytes(dir / "log");

  ASSERT_EQ(test::run_command(prepare_command(dir.path(), stock, t.maps, "log")), 0)
      << test::read_bytes(dir / "log");
  ASSERT_EQ(test::run_command(verify), 0) << test::read_bytes(dir / "log");
  EXPECT_NE(test::read_bytes(dir / "log").find("is whole"), std::string::npos);

  swap_feature_bytes(copy, "noun,cat");
  ASSERT_EQ(sorvika::with_verified_copy({stock}, copy), (std::vector<fs::path>{copy, stock}));
  EXPECT_EQ(cat_with_first_of({copy, stock}), "猫_noun_cta");  // what the damage does

  EXPECT_EQ(test::run_command(verify), 1);
  const std::string log = test::read_bytes(dir / "log");
  EXPECT_NE(log.find("sys.dic\" is damaged"), std::string::npos) << log;
  EXPECT_NE(log.find("sorvika-dic prepare"), std::string::npos) << log;
  const auto dirs = sorvika::with_verified_copy({stock}, copy);
  EXPECT_EQ(dirs, std::vector<fs::path>{stock});
  EXPECT_EQ(cat_with_first_of(dirs), "猫_noun_cat");

  // prepare makes it again.
  ASSERT_EQ(test::run_command(prepare_command(dir.path(), stock, t.maps, "log")), 0);
  EXPECT_EQ(test::run_command(verify), 0) << test::read_bytes(dir / "log");
}

// A verify of a copy made from another dictionary than the one named
// says so, and leaves the copy to the dictionary it belongs to.
TEST(Verify, LeavesACopyOfAnotherDictionaryAlone) {
  test::TempDir dir;
  const fs::path stock = dir / "stock";
  copy_dictionary(SORVIKA_TINYDIC, stock);
  copy_dictionary(SORVIKA_TINYDIC, dir / "other");
  Twin t(stock, small_text());
  ASSERT_EQ(test::run_command(prepare_command(dir.path(), stock, t.maps, "log")), 0);
  const std::string verify_other = "XDG_CACHE_HOME=" + q(dir / "cache") + " " +
                                   test::shell_quote(SORVIKA_DIC_EXE) + " verify --dicdir " +
                                   q(dir / "other") + " 2>" + q(dir / "log");
  EXPECT_EQ(test::run_command(verify_other), 1);
  EXPECT_NE(test::read_bytes(dir / "log").find("made from another UniDic"), std::string::npos)
      << test::read_bytes(dir / "log");
  EXPECT_TRUE(sorvika::is_verified_copy_of(dir / "cache" / "sorvika" / "unidic", stock));
}

}  // namespace

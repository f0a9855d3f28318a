// MeCab's resource files as Sorvika reads them, against what MeCab itself
// loads from the same files: the default dictionary a mecabrc names, and
// the user dictionaries a dicrc names.
#include <gtest/gtest.h>
#include <mecab.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "dict/user_dictionary.h"
#include "errors.h"
#include "fs/paths.h"
#include "tag/columns.h"
#include "tag/dictionary_check.h"
#include "tag/mecab_model.h"
#include "test_support.h"
#include "tiny_model.h"

namespace {

namespace fs = std::filesystem;

// An environment variable set (or unset) for the scope, then put back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      test::set_env(name, *value);
    } else {
      test::unset_env(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      test::set_env(name_, *saved_);
    } else {
      test::unset_env(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct DefaultCase {
  const char* what;
  std::optional<std::string> home_rc;  // ~/.mecabrc
  std::optional<std::string> env_rc;   // the file $MECABRC names
  const char* loads;                   // "A", "B", or "" when MeCab loads none
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.what; }

class DefaultDictionary : public testing::TestWithParam<DefaultCase> {};

// With no dictionary named, Sorvika checks and names the folder MeCab
// loads: the same resource file, the same key, the same value.
TEST_P(DefaultDictionary, IsTheOneMeCabLoads) {
  const DefaultCase& c = GetParam();
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  const test::Swaps dictionaries = {{"{A}", SORVIKA_TINYDIC}, {"{B}", SORVIKA_CTXDIC}};
  fs::create_directory(dir / "home");
  if (c.home_rc) {
    test::write_bytes(dir / "home" / ".mecabrc", test::replaced(*c.home_rc, dictionaries));
  }
  if (c.env_rc) test::write_bytes(dir / "rc", test::replaced(*c.env_rc, dictionaries));
  const ScopedEnv home("HOME", sorvika::path_to_utf8(dir / "home"));
  const ScopedEnv env("MECABRC", c.env_rc ? std::optional(sorvika::path_to_utf8(dir / "rc"))
                                          : std::nullopt);

  const std::optional<fs::path> named = sorvika::default_dicdir();
  const std::string loads = c.loads;
  const std::string expected = loads.empty() ? "" : test::replaced("{" + loads + "}", dictionaries);
  if (expected.empty()) {
    EXPECT_FALSE(named) << sorvika::path_to_utf8(named.value_or(fs::path()));
    EXPECT_THROW(sorvika::MecabModel model(std::nullopt), sorvika::DictionaryError);
    return;
  }
  ASSERT_TRUE(named);
  EXPECT_EQ(sorvika::path_to_utf8(*named), expected);
  const sorvika::MecabModel model(std::nullopt);
  EXPECT_EQ(model.where(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    MecabrcLines, DefaultDictionary,
    testing::Values(
        DefaultCase{"two dicdir lines, the first taken", std::nullopt,
                    "dicdir = {A}\ndicdir = {B}\n", "A"},
        DefaultCase{"home resource file before MECABRC", "dicdir = {A}\n", "dicdir = {B}\n", "A"},
        DefaultCase{"home resource file before MECABRC the other way", "dicdir = {B}\n",
                    "dicdir = {A}\n", "B"},
        DefaultCase{"MECABRC without a home resource file", std::nullopt, "dicdir = {B}\n", "B"},
        DefaultCase{"key trimmed at its right and value at its left", std::nullopt,
                    "dicdir \t=  \t{A}\n", "A"},
        DefaultCase{"space before a key makes another key", std::nullopt,
                    " dicdir = {A}\ndicdir = {B}\n", "B"},
        DefaultCase{"comment lines skipped", std::nullopt,
                    "; dicdir = {A}\n# dicdir = {A}\n\ndicdir = {B}\n", "B"},
        DefaultCase{"a line without equals stops MeCab", std::nullopt,
                    "dicdir = {A}\nnot a setting\n", ""}),
    test::CaseName());

// Three user dictionaries for the tiny dictionary, the third with a comma
// in its name, made once.
const std::vector<std::string>& user_dictionaries() {
  static const std::vector<std::string> dics = [] {
    static test::TempDir dir;
    std::vector<std::string> made;
    for (const char* name : {"a.dic", "b.dic", "c,d.dic"}) {
      const fs::path file = dir / name;
      sorvika::compile_user_dictionary(test::tiny_model(), "QQ,0,0,-32768,f\n", file);
      made.push_back(sorvika::path_to_utf8(file));
    }
    return made;
  }();
  return dics;
}

struct UserDicCase {
  const char* what;
  std::string lines;  // put before the dicrc's own; {A}, {B}, {C} the dictionaries
  std::vector<const char*> loads;  // "A", "B", "C"; empty when MeCab refuses
  std::string missing = {};        // then the name it cannot open, as Sorvika names it
};

void PrintTo(const UserDicCase& c, std::ostream* os) { *os << c.what; }

class DicrcUserDictionaries : public testing::TestWithParam<UserDicCase> {};

// The user dictionaries a dicrc names are the ones MeCab loads, named as
// MeCab opens them, so that each is checked before MeCab maps it and the
// analysis engine loads the same.
TEST_P(DicrcUserDictionaries, AreTheOnesMeCabLoads) {
  const UserDicCase& c = GetParam();
  const std::vector<std::string>& dics = user_dictionaries();
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  const fs::path copy = dir / "dic";
  fs::copy(fs::path(SORVIKA_TINYDIC), copy);
  const test::Swaps names = {{"{A}", dics[0]}, {"{B}", dics[1]}, {"{C}", dics[2]}};
  test::write_bytes(copy / "dicrc",
                    test::replaced(c.lines, names) + test::read_bytes(copy / "dicrc"));

  std::vector<std::string> named;
  for (const fs::path& p : sorvika::dicrc_user_dictionaries(copy)) {
    named.push_back(sorvika::path_to_utf8(p));
  }
  if (c.loads.empty()) {
    const std::string missing = test::replaced(c.missing, names);
    EXPECT_NE(std::find(named.begin(), named.end(), missing), named.end());
    try {
      sorvika::MecabModel model(copy);
      ADD_FAILURE() << "loaded";
    } catch (const sorvika::DictionaryError& e) {
      EXPECT_NE(std::string(e.what()).find("no such file or directory: " + missing + " "),
                std::string::npos)
          << e.what();
    }
    return;
  }
  std::vector<std::string> expected;
  for (const char* d : c.loads) expected.push_back(dics[static_cast<std::size_t>(*d - 'A')]);
  EXPECT_EQ(named, expected);
  const sorvika::MecabModel model(copy);
  std::vector<std::string> loaded;
  for (const MeCab::DictionaryInfo* d = model.get().dictionary_info(); d != nullptr; d = d->next) {
    if (d->type == MECAB_USR_DIC) loaded.push_back(d->filename);
  }
  EXPECT_EQ(loaded, expected);
}

INSTANTIATE_TEST_SUITE_P(
    UserdicLines, DicrcUserDictionaries,
    testing::Values(
        UserDicCase{"two names", "userdic = {A},{B}\n", {"A", "B"}},
        UserDicCase{"spaces and tabs before a name", "userdic = {A}, \t{B}\n", {"A", "B"}},
        UserDicCase{"a quoted name holding a comma", "userdic = \"{C}\",{A}\n", {"C", "A"}},
        UserDicCase{"a quote inside doubled", "userdic = \"{C}\"\"\"\n", {}, "{C}\""},
        UserDicCase{"a comma at the end", "userdic = {B},\n", {"B"}},
        UserDicCase{"the key given twice, the first taken", "userdic = {B}\nuserdic = {A}\n",
                    {"B"}},
        UserDicCase{"an empty name, which MeCab cannot open", "userdic = {A},,{B}\n", {}, ""}),
    test::CaseName());

// A dicrc that gives bos-feature twice: the field count that picks the
// column names is of the one MeCab puts on its sentences, the first.
TEST(DicrcSettings, TheBosFeatureIsTheFirstAsMeCabTakesIt) {
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  const fs::path copy = dir / "dic";
  fs::copy(fs::path(SORVIKA_TINYDIC), copy);
  const std::string nine = "BOS/EOS,*,*,*,*,*,*,*,*";
  test::write_bytes(copy / "dicrc",
                    "bos-feature = " + nine + "\n" + test::read_bytes(copy / "dicrc"));
  const sorvika::MecabModel model(copy);
  const std::unique_ptr<MeCab::Lattice, void (*)(MeCab::Lattice*)> lattice(
      model.get().createLattice(), MeCab::deleteLattice);
  const std::unique_ptr<MeCab::Tagger, void (*)(MeCab::Tagger*)> tagger(
      model.get().createTagger(), MeCab::deleteTagger);
  lattice->set_sentence("x");
  ASSERT_TRUE(tagger->parse(lattice.get()));
  EXPECT_EQ(std::string(lattice->bos_node()->feature), nine);
  EXPECT_EQ(sorvika::bos_feature_fields(copy / "dicrc"), 9u);
}

}  // namespace

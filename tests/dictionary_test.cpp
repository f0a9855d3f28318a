// Finding UniDic, and refusing what is not UniDic.
#include "dictionary.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "errors.h"
#include "paths.h"
#include "test_support.h"

namespace {

std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const sorvika::DictionaryError& e) {
    return e.what();
  }
  return "(no DictionaryError)";
}

TEST(FindUniDic, FindsTheInstalledUniDicWithoutSettings) {
  const auto model = sorvika::load_unidic(sorvika::unidic_candidates());
  EXPECT_TRUE(sorvika::is_unidic(*model));
  EXPECT_FALSE(model->where().empty());
}

TEST(FindUniDic, SearchesBesideTheExecutableFirst) {
  const auto dirs = sorvika::unidic_candidates();
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs.front(), sorvika::executable_dir() / "unidic");
}

TEST(FindUniDic, RefusesAnotherDictionaryFound) {
  const std::string message = message_of([] {
    sorvika::load_unidic({"/nonexistent/unidic", SORVIKA_TINYDIC});
  });
  EXPECT_NE(message.find(std::string(SORVIKA_TINYDIC) + "\" is not UniDic"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("beside the program"), std::string::npos);
}

TEST(FindUniDic, SaysWhereItLookedWhenNothingIsThere) {
  test::TempDir empty;
  const std::string message = message_of([&] {
    sorvika::load_unidic({empty.path() / "unidic", "/nonexistent/unidic"},
                         false);
  });
  EXPECT_NE(message.find("No UniDic dictionary found. Looked in \"" +
                         sorvika::path_to_utf8(empty.path() / "unidic") +
                         "\", \"/nonexistent/unidic\""),
            std::string::npos)
      << message;
}

// MeCab's configured default comes from the resource file that MECABRC
// names; point it at the tiny dictionary, then at nothing.
class DefaultDictionaryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("MECABRC")) saved_ = old;
  }
  void TearDown() override {
    if (saved_) {
      test::set_env("MECABRC", *saved_);
    } else {
      test::unset_env("MECABRC");
    }
  }
  test::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(DefaultDictionaryTest, RefusesANonUniDicSystemDefault) {
  const auto rc = dir_.write("mecabrc", std::string("dicdir = ") +
                                            SORVIKA_TINYDIC + "\n");
  test::set_env("MECABRC", rc.string());
  const std::string message =
      message_of([] { sorvika::load_unidic({"/nonexistent/unidic"}); });
#ifdef _WIN32
  // Windows never falls back to MeCab's default: only the shipped folder.
  EXPECT_NE(message.find("No UniDic dictionary found. Looked in "
                         "\"/nonexistent/unidic\". Unpack"),
            std::string::npos)
      << message;
#else
  EXPECT_NE(message.find("MeCab's default dictionary"), std::string::npos)
      << message;
  EXPECT_NE(message.find("is not UniDic"), std::string::npos) << message;
#endif
}

TEST_F(DefaultDictionaryTest, NoDictionaryAnywhereGivesMeCabsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows never asks MeCab for a default dictionary";
#endif
  const auto rc = dir_.write("mecabrc", "dicdir = /nonexistent/dic\n");
  test::set_env("MECABRC", rc.string());
  const std::string message =
      message_of([] { sorvika::load_unidic({"/nonexistent/unidic"}); });
  EXPECT_NE(message.find("No UniDic dictionary found"), std::string::npos)
      << message;
  EXPECT_NE(message.find("MeCab cannot load MeCab's default dictionary"),
            std::string::npos)
      << message;
}

TEST(LoadDictionary, NamedFolderWithoutDictionaryIsRefused) {
  test::TempDir dir;
  const std::string message =
      message_of([&] { sorvika::load_dictionary(dir.path()); });
  EXPECT_NE(message.find(dir.utf8() + "\" holds no MeCab dictionary"),
            std::string::npos)
      << message;
}

TEST(LoadDictionary, BrokenDictionaryGivesMeCabsReason) {
  test::TempDir dir;
  dir.write("dicrc", "config-charset = utf8\n");
  dir.write("sys.dic", "not a dictionary");
  const std::string message =
      message_of([&] { sorvika::load_dictionary(dir.path()); });
  EXPECT_NE(message.find("MeCab cannot load the dictionary in \"" + dir.utf8()),
            std::string::npos)
      << message;
}

}  // namespace

// Finding UniDic, and refusing what is not UniDic.
#include "dict/dictionary.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "fs/content_hash.h"
#include "errors.h"
#include "fs/folder_lock.h"
#include "fs/paths.h"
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

// Without UniDic, the dictionary the installation provides is used as it
// is, whatever its kind.
TEST_F(DefaultDictionaryTest, TakesTheSystemDefaultOfAnyKind) {
  const auto rc = dir_.write("mecabrc", std::string("dicdir = ") +
                                            SORVIKA_TINYDIC + "\n");
  test::set_env("MECABRC", rc.string());
#ifdef _WIN32
  // Windows never falls back to MeCab's default: only the shipped folder.
  const std::string message =
      message_of([] { sorvika::load_unidic({"/nonexistent/unidic"}); });
  EXPECT_NE(message.find("No UniDic dictionary found. Looked in "
                         "\"/nonexistent/unidic\". Unpack"),
            std::string::npos)
      << message;
#else
  const auto model = sorvika::load_unidic({"/nonexistent/unidic"});
  EXPECT_EQ(sorvika::path_from_utf8(model->where()), std::filesystem::path(SORVIKA_TINYDIC));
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

// Folders that cannot be used, each refused with what is wrong and what
// to do about it.
TEST(LoadDictionary, RefusesWhatIsNoUsableDictionary) {
  struct Case {
    const char* what;
    std::function<std::filesystem::path(const test::TempDir&)> make;
    std::string message;  // after the quoted folder
  };
  const auto copy_without = [](const test::TempDir& dir, const char* left_out) {
    const auto copy = dir / "dic";
    std::filesystem::copy(std::filesystem::path(SORVIKA_TINYDIC), copy);
    std::filesystem::remove(copy / left_out);
    return copy;
  };
  const std::vector<Case> cases = {
      {"an empty folder", [](const test::TempDir& dir) { return dir.path(); },
       " holds no MeCab dictionary: sys.dic, unk.dic, matrix.bin, char.bin, dicrc are "
       "missing. Choose the folder that holds sys.dic and dicrc, or one that holds a "
       "dictionary's sources (dicrc, matrix.def, char.def, unk.def and *.csv)."},
      {"no matrix", [&](const test::TempDir& dir) { return copy_without(dir, "matrix.bin"); },
       " holds no MeCab dictionary: matrix.bin is missing."},
#ifndef _WIN32
      {"compiled for EUC-JP",
       [](const test::TempDir&) { return std::filesystem::path("/var/lib/mecab/dic/ipadic"); },
       " holds a dictionary compiled for EUC-JP, and Sorvika reads dictionaries compiled "
       "for UTF-8. Use its UTF-8 build"},
#endif
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const auto folder = c.make(dir);
    const std::string message = message_of([&] { sorvika::load_dictionary(folder); });
    const std::string expected = sorvika::in_quotes(sorvika::path_to_utf8(folder)) + c.message;
    EXPECT_NE(message.find(expected), std::string::npos)
        << c.what << ": " << message;
  }
}

// What MeCab itself refuses (a dicrc without the sentence's features) is
// said in MeCab's words; damaged files are the check's (dictionary_check_test).
TEST(LoadDictionary, BrokenDictionaryGivesMeCabsReason) {
  test::TempDir dir;
  const auto copy = dir / "dic";
  std::filesystem::copy(std::filesystem::path(SORVIKA_TINYDIC), copy);
  test::write_bytes(copy / "dicrc", "config-charset = utf8\n");
  const std::string message = message_of([&] { sorvika::load_dictionary(copy); });
  EXPECT_NE(message.find("MeCab cannot load the dictionary in \"" +
                         sorvika::path_to_utf8(copy) + "\": "),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("bos-feature"), std::string::npos) << message;
}

}  // namespace

// ------------------------------------------------------- the copy's hash

struct HashCase {
  const char* what;
  std::string bytes;
  std::uint64_t digest;
};

class ContentHashOf : public testing::TestWithParam<HashCase> {};

// The published XXH64 values (seed 0): a slip in a lane, the tail or the
// final mixing gives another digest.
TEST_P(ContentHashOf, IsTheXxh64Digest) {
  sorvika::ContentHash hash;
  hash.update(GetParam().bytes);
  EXPECT_EQ(sorvika::hash_hex(hash.digest()), sorvika::hash_hex(GetParam().digest));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ContentHashOf,
    testing::Values(HashCase{"empty", "", 0xef46db3751d8e999ull},
                    HashCase{"one byte", "a", 0xd24ec4f1a98c6e5bull},
                    HashCase{"three bytes", "abc", 0x44bc2cf5ad770999ull},
                    HashCase{"past a stripe", "Nobody inspects the spammish repetition",
                             0xfbcea83c8a378bf1ull}),
    test::CaseName());

// Files are hashed in pieces: every cut, across the 32-byte stripes, must
// give the digest of the whole, and a swap of two bytes another one.
TEST(ContentHash, PiecesGiveTheDigestOfTheWholeAndASwapChangesIt) {
  std::string bytes;
  for (int i = 0; i < 301; ++i) bytes += static_cast<char>(i * 37 + 11);
  sorvika::ContentHash whole;
  whole.update(bytes);
  for (const std::size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 100u}) {
    sorvika::ContentHash pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pieces.update(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(pieces.digest(), whole.digest()) << "pieces of " << piece;
  }
  for (const std::size_t at : {0u, 100u, 255u, 299u}) {
    std::string swapped = bytes;
    std::swap(swapped[at], swapped[at + 1]);
    sorvika::ContentHash other;
    other.update(swapped);
    EXPECT_NE(other.digest(), whole.digest()) << "swap at " << at;
  }
  test::TempDir dir;
  EXPECT_EQ(sorvika::hash_file(dir.write("f", bytes)), whole.digest());
  EXPECT_THROW(sorvika::hash_file(dir / "missing"), sorvika::InputError);
}

// ------------------------------------------------------- the folder lock

// A second taker waits, says so once, and gets the lock only once the
// first lets go; the lock file goes with the last holder.
// A cache whose folder cannot be made (a file in its place, a read-only
// home) says that, not that the lock file is "not found".
TEST(FolderLock, AFolderThatCannotBeMadeIsTheReason) {
  test::TempDir dir;
  dir.write("cache", "a file where the folder should be");
  try {
    sorvika::FolderLock lock(dir / "cache" / "sorvika" / "words");
    FAIL() << "locked";
  } catch (const sorvika::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "(its folder \"" + sorvika::path_to_utf8(dir / "cache" / "sorvika") +
                  "\" cannot be made: "),
              std::string::npos)
        << e.what();
  }
}

TEST(FolderLock, ASecondTakerWaitsForTheFirst) {
  test::TempDir dir;
  const std::filesystem::path folder = dir / "cache" / "unidic";
  std::atomic<int> waits{0};
  std::atomic<bool> first_held{true};
  std::atomic<bool> second_saw_first{false};
  auto first = std::make_unique<sorvika::FolderLock>(folder);
  EXPECT_TRUE(std::filesystem::exists(sorvika::FolderLock::file_for(folder)));
  std::jthread second([&] {
    sorvika::FolderLock lock(folder, [&] { ++waits; });
    second_saw_first = first_held.load();
  });
  while (waits == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  first_held = false;
  first.reset();
  second.join();
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(second_saw_first);
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"cache"});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "cache"));
}

// A lock file that a killed run left, held by nobody, does not stop the
// next; and the file is named beside the folder, for "x/" as for "x".
TEST(FolderLock, ALeftOverLockFileHeldByNobodyIsTaken) {
  test::TempDir dir;
  EXPECT_EQ(sorvika::FolderLock::file_for(dir / "unidic"), dir / ".unidic.lock");
  EXPECT_EQ(sorvika::FolderLock::file_for(dir / "unidic/"), dir / ".unidic.lock");
  dir.write(".unidic.lock", "");
  bool waited = false;
  { sorvika::FolderLock lock(dir / "unidic", [&] { waited = true; }); }
  EXPECT_FALSE(waited);
  EXPECT_FALSE(std::filesystem::exists(dir / ".unidic.lock"));
}

namespace {

// What sorvika-dic info and the Options page show of a folder: the kind a
// person knows it by, read from its dicrc, its layout and its files.
TEST(DescribeDictionary, NamesTheKindCharsetAndFields) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // A UniDic edition as unpacked from its zip: the version in a file of
  // its own, the compiled files any.
  const fs::path edition = dir / "unidic-csj";
  fs::copy(fs::path(SORVIKA_TINYDIC), edition);
  test::write_bytes(edition / "dicrc", "; f[0]: pos1\n; f[1]: orth\n; f[2]: goshu\n; f[3]: lemma\n"
                                        "cost-factor = 700\n");
  test::write_bytes(edition / "version", "3.1.1\n");
  struct Case {
    fs::path dir;
    std::string name, charset;
    std::size_t fields;
    std::string field3;
    std::string title;  // with the edition a list shows
  };
  const Case cases[] = {
      {SORVIKA_TINYDIC, "tinydic", "utf-8", 0, "", "tinydic"},
      {edition, "UniDic 3.1.1", "utf-8", 4, "lemma", "UniDic 3.1.1 (spoken, CSJ)"},
#ifndef _WIN32
      // Debian's packages give the releases.
      {"/var/lib/mecab/dic/unidic", "UniDic", "UTF-8", 29, "pos4",
       "UniDic 3.1.1 (contemporary written)"},
      {"/var/lib/mecab/dic/ipadic-utf8", "IPADIC", "UTF-8", 9, "pos4", "IPADIC 2.7.0"},
      {"/var/lib/mecab/dic/ipadic", "IPADIC", "EUC-JP", 9, "pos4", "IPADIC 2.7.0"},
      {"/var/lib/mecab/dic/juman-utf8", "JUMANDIC", "utf-8", 7, "cForm", "JUMANDIC 7.0"},
#endif
  };
  for (const Case& c : cases) {
    const auto d = sorvika::describe_dictionary(c.dir);
    EXPECT_EQ(d.folder, c.dir);
    EXPECT_EQ(d.name, c.name) << c.dir;
    EXPECT_EQ(d.title(), c.title) << c.dir;
    EXPECT_EQ(d.charset, c.charset) << c.dir;
    ASSERT_EQ(d.fields.size(), c.fields) << c.dir;
    if (c.fields > 3) {
      EXPECT_EQ(d.fields[3], c.field3) << c.dir;
    }
    EXPECT_FALSE(d.renumbered_copy) << c.dir;
  }
}

}  // namespace

namespace {

#ifndef _WIN32
// The chooser's list: what the system installs, once each, the EUC-JP
// build shown with why it cannot be used, and a folder the user added.
TEST(FoundDictionaries, ListsEachInstalledOnceWithRefusalsAndAddedFolders) {
  std::vector<std::string> listed;
  for (const auto& f : sorvika::found_dictionaries({SORVIKA_TINYDIC})) {
    listed.push_back(sorvika::path_to_utf8(f.description.folder) + " " + f.description.name +
                     (f.refused.empty() ? "" : " refused: " + f.refused));
  }
  const std::string in_use = sorvika::path_to_utf8(sorvika::dictionary_in_use());
  std::vector<std::string> expected = {in_use + " UniDic"};
  // A renumbered copy in the user's cache is the one in use, and the
  // system's UniDic is listed after it.
  if (std::filesystem::canonical(in_use) != "/var/lib/mecab/dic/unidic") {
    expected.push_back("/var/lib/mecab/dic/unidic UniDic");
  }
  expected.insert(expected.end(), {
      "/var/lib/mecab/dic/ipadic IPADIC refused: \"/var/lib/mecab/dic/ipadic\" holds a "
      "dictionary compiled for EUC-JP, and Sorvika reads dictionaries compiled for UTF-8. "
      "Use its UTF-8 build (for IPADIC on Debian: mecab-ipadic-utf8).",
      "/var/lib/mecab/dic/ipadic-utf8 IPADIC",
      "/var/lib/mecab/dic/juman-utf8 JUMANDIC",
      std::string(SORVIKA_TINYDIC) + " tinydic",
  });
  EXPECT_EQ(listed, expected);
}
#endif

}  // namespace

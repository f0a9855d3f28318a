// A folder of a dictionary's sources is compiled once into the cache, by
// sorvika-dic in a process of its own, and then tags as the dictionary
// compiled by its packager does; sources MeCab cannot take are refused
// and leave nothing in the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dict/dictionary.h"
#include "dict/source_dictionary.h"
#include "errors.h"
#include "fs/paths.h"
#include "fs/user_cache.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kCompiler = sorvika::path_from_utf8(SORVIKA_DIC_EXE);

// A copy of the tiny dictionary's sources in `dir`.
fs::path tiny_sources(const test::TempDir& dir, const std::string& name = "tiny") {
  const fs::path src = dir / name;
  fs::copy(sorvika::path_from_utf8(SORVIKA_TINYDIC_SOURCES), src);
  return src;
}

// Everything in the cache's folder of compiled dictionaries, "" when none.
std::vector<std::string> compiled_in(const fs::path& cache) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cache / "dictionaries", ec)) {
    names.push_back(sorvika::path_to_utf8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string tag2(const fs::path& dic, const std::string& line) {
  const sorvika::MecabModel model(dic);
  sorvika::LineTagger tagger(model);
  return tagger.result(line, sorvika::Mode{false, 2});
}

// Compiled once; a changed source is compiled again, into a new folder
// that takes the earlier one's place.
TEST(SourceDictionary, CompiledOnceAndAgainWhenASourceChanges) {
  test::TempDir dir;
  const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
  const fs::path src = tiny_sources(dir);
  const fs::path cache = sorvika::user_cache_dir();
  EXPECT_TRUE(sorvika::already_compiled(src).empty());

  std::vector<double> seen;
  const auto note = [&](std::string_view, double done) { seen.push_back(done); };
  const fs::path first = sorvika::compiled_sources(src, note, kCompiler);
  EXPECT_EQ(first.parent_path(), cache / "dictionaries");
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0);
  EXPECT_EQ(sorvika::already_compiled(src), first);
  EXPECT_EQ(tag2(first, "AB"), "A_f1_f2 B_g1");

  // Used from there: no second compile (a broken compiler would show).
  seen.clear();
  EXPECT_EQ(sorvika::compiled_sources(src, note, dir / "no-such-compiler"), first);
  EXPECT_TRUE(seen.empty());

  test::write_bytes(src / "words.csv",
                    test::read_bytes(src / "words.csv") + "Z,0,0,100,z1,z2\n");
  EXPECT_TRUE(sorvika::already_compiled(src).empty());
  const fs::path second = sorvika::compiled_sources(src, {}, kCompiler);
  EXPECT_NE(second, first);
  EXPECT_EQ(tag2(second, "AZ"), "A_f1_f2 Z_z1_z2");
  // The earlier compile is gone; only the new one and its lock's folder remain.
  EXPECT_EQ(compiled_in(cache), std::vector<std::string>{sorvika::path_to_utf8(second.filename())});
}

// Sources the compiler cannot take: each refused with what is wrong, and
// the cache holds nothing, whole or half made.
TEST(SourceDictionary, DamagedSourcesAreRefusedAndLeaveNothing) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;  // written over `file`; "" removes it
    std::string said;   // in the message, after the folder
  };
  const std::vector<Case> cases = {
      // MeCab's compiler ends its process on these, in its own words, or
      // crashes.
      {"an entry of three fields", "words.csv", "A,0,0\n", "format error: A (in "},
      {"ids outside the matrix", "words.csv", "A,5,5,100,f1\n", "(in "},
      {"an empty surface", "words.csv", ",0,0,100,f1\n", "cannot be compiled"},
      {"a matrix without its sizes", "matrix.def", "x\n", "format error: x"},
      {"an unknown-word class char.def lacks", "unk.def", "KANJI,0,0,5000,k\n", "KANJI"},
      // Told before MeCab is asked.
      {"no unk.def", "unk.def", "", "unk.def is missing"},
      {"a matrix declared far larger than its file", "matrix.def", "30000 30000\n0 0 0\n",
       "matrix.def\" declares a matrix of 30000 \u00D7 30000 costs, more than its 18 bytes"},
      {"entries in no charset", "words.csv", "\xff\xfe\xfd,0,0,100,\x80\x81\xfe\n",
       "is in no charset Sorvika can tell (UTF-8, EUC-JP or Shift_JIS)."},
#ifndef _WIN32
      // MeCab's compiler would wait for ever on it.
      {"a FIFO among the entries", "x.csv", "fifo", "x.csv\" is not a regular file."},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
    const fs::path src = tiny_sources(dir);
    if (c.bytes.empty()) {
      fs::remove(src / c.file);
#ifndef _WIN32
    } else if (c.bytes == "fifo") {
      ASSERT_EQ(::mkfifo((src / c.file).c_str(), 0600), 0);
#endif
    } else {
      test::write_bytes(src / c.file, c.bytes);
    }
    std::string message;
    try {
      sorvika::compiled_sources(src, {}, kCompiler);
    } catch (const sorvika::DictionaryError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(sorvika::in_quotes(sorvika::path_to_utf8(src))), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_EQ(message.find("cannot be compiled"), message.rfind("cannot be compiled")) << message;
    EXPECT_EQ(compiled_in(sorvika::user_cache_dir()), std::vector<std::string>{});
    EXPECT_TRUE(sorvika::already_compiled(src).empty());
  }
}

// Sources in UTF-8 with a character cut short here and there (Debian's
// JUMANDIC has such lines) are UTF-8 as the rest of the folder is: they
// compile as MeCab's compiler takes them, and the places are said.
TEST(SourceDictionary, AStrayByteInUtf8SourcesCompilesWithAWarning) {
  test::TempDir dir;
  const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
  const fs::path src = tiny_sources(dir);
  test::write_bytes(src / "more.csv",
                    "犬,0,0,100,noun,dog\n\xE3\x81,0,0,100,cut,\xE3\x81\n鳥,0,0,100,noun,bird\n");
  std::vector<std::string> warnings;
  EXPECT_EQ(sorvika::sources_charset(src, &warnings), "UTF-8");
  EXPECT_EQ(warnings, std::vector<std::string>{
                          sorvika::in_quotes(sorvika::path_to_utf8(src / "more.csv")) +
                          " is not UTF-8 at 2 places: line 2, byte offset 21; line 2, byte "
                          "offset 36. MeCab's compiler keeps those bytes as they are, so the "
                          "words there may not match the text."});
  EXPECT_EQ(tag2(sorvika::compiled_sources(src, {}, kCompiler), "犬鳥"), "犬_noun_dog 鳥_noun_bird");
  // A file that is nearly all strays is not UTF-8 with a few.
  test::write_bytes(src / "more.csv", "\x94\x4C\x94\x4C,0,0,100,\x94\x4C\x94\x4C,\x94\x4C\n");
  EXPECT_THROW(sorvika::sources_charset(src), sorvika::DictionaryError);
}

// Runs that start together compile once: the second waits, then finds the
// whole folder and never a half one.
TEST(SourceDictionary, RunsAtOnceCompileOnce) {
  test::TempDir dir;
  const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
  const fs::path src = tiny_sources(dir, "同時 辞書");
  dir.write("a.txt", "AB\n");
  dir.write("b.txt", "BA\n");
  std::vector<std::thread> runs;
  std::vector<int> status(2, -1);
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&, i] {
      status[i] = test::run_command(
          test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir " +
          test::shell_quote(sorvika::path_to_utf8(src)) + " tag2 " +
          test::shell_quote(dir.utf8() + (i == 0 ? "/a.txt" : "/b.txt")));
    });
  }
  for (auto& t : runs) t.join();
  EXPECT_EQ(status, (std::vector<int>{0, 0}));
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::kBom + "A_f1_f2 B_g1\r\n");
  EXPECT_EQ(test::read_bytes(dir / "b_TAG.txt"), test::kBom + "B_g1 A_f1_f2\r\n");
  EXPECT_EQ(compiled_in(sorvika::user_cache_dir()).size(), 1u);
}

// A folder of sources is listed among the dictionaries to choose, said to
// be sources, and loads as the dictionary it compiles to.
TEST(SourceDictionary, ChosenAndLoadedLikeACompiledOne) {
  test::TempDir dir;
  const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
  const fs::path src = tiny_sources(dir);
  const auto found = sorvika::found_dictionaries({src}, {});
  const auto it = std::find_if(found.begin(), found.end(),
                               [&](const auto& f) { return f.description.folder == src; });
  ASSERT_NE(it, found.end());
  EXPECT_EQ(it->refused, "");
  EXPECT_NE(it->description.sources.find("sources in UTF-8, compiled for UTF-8 when first used"),
            std::string::npos)
      << it->description.sources;
  EXPECT_EQ(it->description.fields, sorvika::describe_dictionary(
                                        sorvika::path_from_utf8(SORVIKA_TINYDIC)).fields);
  const fs::path compiled = sorvika::compiled_sources(src, {}, kCompiler);
  const auto model = sorvika::load_dictionary(src);
  EXPECT_EQ(sorvika::path_from_utf8(model->where()), compiled);
}

#ifndef _WIN32

// Debian's IPADIC sources, in EUC-JP, compile into what mecab-ipadic-utf8
// installs, and tag real text byte for byte as it does.
// Debian's sources of IPADIC (EUC-JP) and of JUMANDIC (UTF-8, with a few
// characters cut short in AuxV.csv) tag as the dictionaries Debian
// compiled from them, and compile into the very same files.
TEST(SourceDictionary, DebiansSourcesTagAsDebiansCompiledDictionaries) {
  struct Case {
    fs::path src, compiled;
    const char* package;
    const char* name;
  };
  for (const Case& c : {Case{"/usr/share/mecab/dic/ipadic", "/var/lib/mecab/dic/ipadic-utf8",
                             "mecab-ipadic and mecab-ipadic-utf8", "IPADIC"},
                        Case{"/usr/share/mecab/dic/juman", "/var/lib/mecab/dic/juman-utf8",
                             "mecab-jumandic-utf8", "JUMANDIC"}}) {
    SCOPED_TRACE(c.name);
    const fs::path& src = c.src;
    const fs::path& utf8 = c.compiled;
    ASSERT_TRUE(sorvika::holds_sources(src)) << "scripts/setup installs " << c.package;
    ASSERT_TRUE(fs::exists(utf8 / "sys.dic")) << "scripts/setup installs " << c.package;
    test::TempDir dir;
    const test::ScopedCacheHome cache_home(dir.utf8() + "/cache");
    ASSERT_EQ(test::run_command("zcat /usr/share/debian-reference/debian-reference.ja.txt.gz | "
                                "head -n 3000 > " + test::shell_quote(dir.utf8() + "/ref.txt")),
              0);
    for (const auto& [mode, name] :
         {std::pair{"seg", "分词"}, {"tag4", "标注4"}, {"tag9", "标注9"}}) {
      SCOPED_TRACE(name);
      std::string outputs[2];
      for (int i = 0; i < 2; ++i) {
        const fs::path dic = i == 0 ? src : utf8;
        ASSERT_EQ(test::run_command(test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir " +
                                    test::shell_quote(dic.string()) + " " + mode + " " +
                                    test::shell_quote(dir.utf8() + "/ref.txt") + " 2>/dev/null"),
                  0);
        outputs[i] = test::read_bytes(dir / "ref_TAG.txt");
      }
      EXPECT_GT(outputs[0].size(), 100000u);
      EXPECT_TRUE(outputs[0] == outputs[1]);
    }
    // Compiled once, into the very files Debian's package compiles, but
    // for the spelling of the charset in a .dic's header ("utf-8", as
    // Debian's build named it, or "UTF-8"): 32 bytes from byte 40.
    const fs::path compiled = sorvika::already_compiled(src);
    ASSERT_FALSE(compiled.empty());
    const auto bytes = [](const fs::path& file) {
      std::string b = test::read_bytes(file);
      if (file.extension() == ".dic" && b.size() > 72) {
        for (std::size_t i = 40; i < 72; ++i) b[i] = static_cast<char>(std::toupper(b[i]));
      }
      return b;
    };
    for (const char* f : sorvika::kMappedDictionaryFiles) {
      EXPECT_TRUE(bytes(compiled / f) == bytes(utf8 / f)) << f;
    }
    EXPECT_EQ(sorvika::describe_dictionary(src).name, c.name);
  }
}

#endif

}  // namespace

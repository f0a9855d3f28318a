// Damaged dictionaries refused before MeCab maps them: each copy of a
// compiled dictionary has one fault that would make MeCab read outside the
// file, and the check names the file and what is wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>

#include "errors.h"
#include "fs/paths.h"
#include "tag/dictionary_check.h"
#include "tag/mecab_files.h"
#include "tag/mecab_model.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Offsets of MeCab's dictionary file: a 72-byte header, then the double
// array (8-byte units), the tokens (16 bytes) and the features.
constexpr std::size_t kHeader = 72;

std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::string& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::string& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

struct Dic {
  std::uint32_t dsize, tsize, fsize;
  std::size_t units() const { return dsize / 8; }
  std::size_t token(std::size_t i) const { return kHeader + dsize + 16 * i; }
};
Dic parts(const std::string& b) { return {get32(b, 24), get32(b, 28), get32(b, 32)}; }

// The first unit for which `pick(p, base, check)` holds.
std::size_t find_unit(const std::string& b,
                      const std::function<bool(std::int64_t, std::int32_t, std::uint32_t)>& pick) {
  const Dic d = parts(b);
  for (std::size_t p = 1; p < d.units(); ++p) {
    std::int32_t base;
    std::memcpy(&base, b.data() + kHeader + 8 * p, 4);
    if (pick(static_cast<std::int64_t>(p), base, get32(b, kHeader + 8 * p + 4))) return p;
  }
  throw std::runtime_error("no such unit in the test dictionary");
}

struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::string&)> damage;
  std::string message;  // after "<file>" is damaged:
};

const Damage kDamages[] = {
    {"feature offset past the features", "sys.dic",
     [](std::string& b) { put32(b, parts(b).token(0) + 8, parts(b).fsize + 7); },
     "token 0 points past its features"},
    {"left context ID past the matrix", "sys.dic",
     [](std::string& b) { put16(b, parts(b).token(1), 0xffff); },
     "token 1 has context IDs 65535 and"},
    {"right context ID past the matrix", "unk.dic",
     [](std::string& b) { put16(b, parts(b).token(0) + 2, 0x7777); },
     "token 0 has context IDs"},
    {"double-array base outside the array", "sys.dic",
     [](std::string& b) {
       const std::size_t p = find_unit(b, [](std::int64_t p, std::int32_t base, std::uint32_t check) {
         return base > 0 && p - static_cast<std::int64_t>(check) >= 1 &&
                p - static_cast<std::int64_t>(check) <= 256;
       });
       put32(b, kHeader + 8 * p, 0x7fff0000);
     },
     "of its word index leads outside the index"},
    {"leaf token range outside the tokens", "sys.dic",
     [](std::string& b) {
       const std::size_t p = find_unit(b, [](std::int64_t p, std::int32_t base, std::uint32_t check) {
         return base < 0 && static_cast<std::int64_t>(check) == p;
       });
       const std::uint32_t value = ((parts(b).tsize / 16 + 3) << 8) | 1;
       put32(b, kHeader + 8 * p, static_cast<std::uint32_t>(-static_cast<std::int64_t>(value) - 1));
     },
     "of its word index names tokens past its"},
    {"character class naming no category", "char.bin",
     [](std::string& b) {
       const std::size_t at = 4 + 32 * get32(b, 0) + 4 * 0x41;
       put32(b, at, (get32(b, at) & ~(0xffu << 18)) | (200u << 18));
     },
     "the class of U+0041 names category 200 of"},
    {"a category without its unknown-word entry", "char.bin",
     [](std::string& b) { b[4] = 'x'; },
     "it has no unknown-word entry for the character category"},  // said of unk.dic
    {"truncated sys.dic", "sys.dic", [](std::string& b) { b.resize(b.size() - 100); },
     "its header does not match its size"},
    {"truncated unk.dic", "unk.dic", [](std::string& b) { b.resize(b.size() - 16); },
     "its header does not match its size"},
    {"truncated matrix.bin", "matrix.bin", [](std::string& b) { b.resize(b.size() - 2); },
     "its size does not match its"},
    {"truncated char.bin", "char.bin", [](std::string& b) { b.resize(b.size() - 4); },
     "its size does not match its"},
    {"sizes that do not add up", "sys.dic",
     [](std::string& b) { put32(b, 28, get32(b, 28) + 16); },
     "its parts do not add up to its size"},
};

// A copy of the tiny test dictionary with one file changed.
fs::path damaged_copy(const test::TempDir& dir, const Damage& d) {
  const fs::path copy = dir / "dic";
  fs::copy(fs::path(SORVIKA_TINYDIC), copy);
  std::string bytes = test::read_bytes(copy / d.file);
  d.damage(bytes);
  test::write_bytes(copy / d.file, bytes);
  return copy;
}

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class DamagedDictionaryTest : public testing::TestWithParam<Damage> {};

TEST_P(DamagedDictionaryTest, IsRefusedNamingTheFileBeforeMeCabMapsIt) {
  test::TempDir dir;
  const Damage& d = GetParam();
  const fs::path copy = damaged_copy(dir, d);
  // A missing unknown-word entry is the unknown-word dictionary's fault.
  const std::string named = std::string(d.what).starts_with("a category") ? "unk.dic" : d.file;
  const std::string expected = "\"" + sorvika::path_to_utf8(copy / named) + "\" is damaged: ";
  try {
    sorvika::MecabModel model(copy);
    FAIL() << "loaded";
  } catch (const sorvika::DictionaryError& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with(expected)) << message;
    EXPECT_NE(message.find(d.message), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("Unpack or install the dictionary again.")) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, DamagedDictionaryTest, testing::ValuesIn(kDamages),
                         test::CaseName());

#ifndef _WIN32
// A dicrc may name user dictionaries of its own, which MeCab maps as well:
// each is checked as the dictionary's own files are, and one that is not a
// regular file (a FIFO would hold the program) is never opened.
TEST(DictionaryCheck, TheUserDictionariesADicrcNamesAreCheckedToo) {
  test::TempDir dir;
  const fs::path copy = dir / "dic";
  fs::copy(fs::path(SORVIKA_TINYDIC), copy);
  std::string user = test::read_bytes(copy / "sys.dic");
  kDamages[0].damage(user);
  test::write_bytes(dir / "user.dic", user);
  ASSERT_EQ(::mkfifo((dir / "fifo.dic").c_str(), 0600), 0);
  const std::string rc = test::read_bytes(copy / "dicrc");
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"userdic = " + sorvika::path_to_utf8(dir / "user.dic"),
       "\"" + sorvika::path_to_utf8(dir / "user.dic") +
           "\" is damaged: token 0 points past its features"},
      {"userdic = " + sorvika::path_to_utf8(copy / "sys.dic") + ", " +
           sorvika::path_to_utf8(dir / "fifo.dic"),
       "\"" + sorvika::path_to_utf8(dir / "fifo.dic") + "\" is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The first line of a key is MeCab's: a later one changes nothing.
    test::write_bytes(copy / "dicrc", c.line + "\nuserdic = " + sorvika::path_to_utf8(copy / "sys.dic") +
                                          "\n" + rc);
    try {
      sorvika::MecabModel model(copy);
      FAIL() << "loaded";
    } catch (const sorvika::DictionaryError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
}
#endif

// A dicrc saved as Notepad saves it is refused with what is wrong with it,
// not with MeCab's "format error" or settings silently dropped.
TEST(DictionaryCheck, ADicrcSavedByNotepadIsRefusedSayingWhy) {
  const struct {
    const char* what;
    std::string (*saved)(const std::string&);
    const char* said;
  } cases[] = {
      {"a byte-order mark", [](const std::string& rc) { return "\xEF\xBB\xBF" + rc; },
       "starts with a byte-order mark"},
      {"CR LF", [](const std::string& rc) {
         std::string crlf;
         for (const char c : rc) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       },
       "has Windows line ends (CR LF)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path copy = dir / "dic";
    fs::copy(fs::path(SORVIKA_TINYDIC), copy);
    test::write_bytes(copy / "dicrc", c.saved(test::read_bytes(copy / "dicrc")));
    try {
      sorvika::MecabModel model(copy);
      FAIL() << "loaded";
    } catch (const sorvika::DictionaryError& e) {
      EXPECT_EQ(std::string(e.what()).find("\"" + sorvika::path_to_utf8(copy / "dicrc") + "\" " +
                                           c.said),
                0u)
          << e.what();
    }
  }
}

// The dictionaries there are pass, so that their outputs stay as they were.
TEST(DictionaryCheck, TheTestDictionariesPass) {
  for (const char* dic : {SORVIKA_TINYDIC, SORVIKA_CTXDIC, SORVIKA_FIELDDIC}) {
    EXPECT_NO_THROW(sorvika::check_dictionary_files(sorvika::path_from_utf8(dic))) << dic;
  }
}

#ifndef _WIN32
// The dictionaries Debian installs pass too (scripts/setup installs them).
TEST(DictionaryCheck, TheInstalledDictionariesPass) {
  for (const char* dic : {"unidic", "ipadic-utf8", "juman-utf8"}) {
    const fs::path dir = fs::path("/var/lib/mecab/dic") / dic;
    ASSERT_TRUE(fs::exists(dir / "sys.dic")) << dir;
    EXPECT_NO_THROW(sorvika::check_dictionary_files(dir)) << dir;
  }
}
#endif

// A dictionary that passed is not read again while its files keep their
// sizes and times; a changed time brings the check back.
TEST(DictionaryCheck, RemembersAPassUntilAFileChanges) {
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  const fs::path copy = dir / "dic";
  fs::copy(fs::path(SORVIKA_TINYDIC), copy);
  sorvika::check_dictionary_once(copy);
  // Damaged behind the check's back, size and time kept.
  const auto time = fs::last_write_time(copy / "sys.dic");
  std::string bytes = test::read_bytes(copy / "sys.dic");
  kDamages[0].damage(bytes);
  test::write_bytes(copy / "sys.dic", bytes);
  fs::last_write_time(copy / "sys.dic", time);
  EXPECT_NO_THROW(sorvika::check_dictionary_once(copy));
  fs::last_write_time(copy / "sys.dic", time + std::chrono::seconds(1));
  EXPECT_THROW(sorvika::check_dictionary_once(copy), sorvika::DictionaryError);
}

// The default dictionary is the one the resource file names, as MeCab
// reads it: $(rcpath) is the resource file's folder.
TEST(DictionaryCheck, FindsTheDefaultDictionaryAsMeCabDoes) {
  test::TempDir dir;
  // MeCab keeps the first of two values.
  const fs::path rc = dir.write(
      "rc", "; a comment\ncost-factor = 800\ndicdir =  $(rcpath)/dic\ndicdir = /elsewhere\n");
  test::set_env("MECABRC", sorvika::path_to_utf8(rc));
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  test::set_env("HOME", dir.utf8());
  const auto found = sorvika::default_dicdir();
  test::set_env("HOME", home);
  test::unset_env("MECABRC");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir.path() / "dic");
}

#ifndef _WIN32
// The faults that took the command down with SIGSEGV, in copies of the real
// UniDic: each is refused with exit status 1 and nothing written.
TEST(DictionaryCheck, DamagedUniDicCopiesAreRefusedByTheCommand) {
  const fs::path unidic = "/var/lib/mecab/dic/unidic";
  ASSERT_TRUE(fs::exists(unidic / "sys.dic")) << "UniDic is installed by scripts/setup";
  // Every kind of fault the table has that a real file can carry.
  for (std::size_t fault : {0u, 1u, 3u, 4u, 5u}) {
    const Damage& d = kDamages[fault];
    test::TempDir dir;
    const fs::path copy = dir / "unidic";
    fs::create_directory(copy);
    for (const char* name : sorvika::kDictionaryFiles) {
      if (std::string_view(name) != d.file) {
        fs::create_symlink(fs::canonical(unidic / name), copy / name);
      }
    }
    if (std::string_view(d.file) == "sys.dic") {
      // Only the header, the double array and the first tokens change:
      // they are patched over a plain copy.
      fs::copy_file(unidic / "sys.dic", copy / "sys.dic");
      std::string head;
      {
        std::ifstream in(unidic / "sys.dic", std::ios::binary);
        head.resize(kHeader);
        in.read(head.data(), kHeader);
        head.resize(kHeader + parts(head).dsize + 64);
        in.read(head.data() + kHeader, static_cast<std::streamsize>(head.size() - kHeader));
      }
      d.damage(head);
      std::fstream out(copy / "sys.dic", std::ios::binary | std::ios::in | std::ios::out);
      out.write(head.data(), static_cast<std::streamsize>(head.size()));
    } else {
      std::string bytes = test::read_bytes(unidic / d.file);
      d.damage(bytes);
      test::write_bytes(copy / d.file, bytes);
    }
    dir.write("a.txt", "猫が好き");
    const std::string err = sorvika::path_to_utf8(dir / "err");
    const int status = test::run_command(
        test::shell_quote(SORVIKA_TAG_EXE) + " --dicdir " + test::shell_quote(sorvika::path_to_utf8(copy)) +
        " tag4 " + test::shell_quote(dir.utf8() + "/a.txt") + " 2>" + test::shell_quote(err));
    const std::string printed = test::read_bytes(err);
    EXPECT_EQ(status, 1) << d.what << "\n" << printed;
    EXPECT_NE(printed.find(std::string(d.file) + "\" is damaged: "), std::string::npos) << printed;
    EXPECT_NE(printed.find(d.message), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir / "a_TAG.txt"));
  }
}
#endif

}  // namespace

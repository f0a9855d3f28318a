// Which files a list of files and folders stands for: the one listing that
// the commands' FILE arguments and the Keywords page's reference share.
#include "fs/text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "errors.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A folder's .txt files in any case, in code-point order; no dot files,
// no folders with a .txt name, nothing else. Files, and names of nothing,
// are kept where they were given; each empty folder is heard of in turn.
TEST(ExpandFolders, FoldersBecomeTheirTextFilesInPlace) {
  test::TempDir dir;
  const fs::path texts = dir / "texts";
  fs::create_directories(texts / "sub.txt");
  for (const char* name : {"b.txt", "A.TXT", "猫.Txt", ".hidden.txt", "notes.md", "a.txt.bak"}) {
    test::write_bytes(texts / sorvika::path_from_utf8(name), "x");
  }
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "only others");
  test::write_bytes(dir / "only others" / "readme.md", "x");
  const fs::path file = dir.write("z.txt", "x");
  const fs::path missing = dir / "missing.txt";

  std::vector<fs::path> empty;
  const auto files = sorvika::expand_folders(
      {file, dir / "empty", texts, missing, dir / "only others"},
      [&](const fs::path& folder) { empty.push_back(folder); });
  const std::vector<fs::path> expected = {file, texts / "A.TXT", texts / "b.txt",
                                          texts / sorvika::path_from_utf8("猫.Txt"), missing};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(empty, (std::vector<fs::path>{dir / "empty", dir / "only others"}));
}

// The Keywords page refuses an empty reference folder at once: what is
// thrown from on_empty ends the listing before the folders after it.
TEST(ExpandFolders, AThrowFromOnEmptyEndsTheListing) {
  test::TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "later");
  test::write_bytes(dir / "later" / "a.txt", "x");
  int heard = 0;
  try {
    sorvika::expand_folders({dir / "empty", dir / "later", dir / "empty"},
                            [&](const fs::path& folder) {
                              ++heard;
                              throw sorvika::InputError(sorvika::path_to_utf8(folder.filename()));
                            });
    ADD_FAILURE() << "nothing thrown";
  } catch (const sorvika::InputError& e) {
    EXPECT_STREQ(e.what(), "empty");
  }
  EXPECT_EQ(heard, 1);
}

}  // namespace

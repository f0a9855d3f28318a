// Any bytes as one of the tiny test dictionary's compiled files (the first
// byte chooses which): the check refuses them with a message, or they load
// and tag a line in every depth without a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "errors.h"
#include "tag/dictionary_check.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "tag/mecab_model.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kFiles = sorvika::kMappedDictionaryFiles;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& file, const char* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

// A copy of the test dictionary in the scratch folder, made once; each
// input replaces one file of it, which is put back afterwards. Copied
// through streams, which go on after a signal: libFuzzer's timer
// interrupts the system calls std::filesystem::copy makes.
const fs::path& scratch_dictionary() {
  static const fs::path dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path d = fs::path(tmp ? tmp : "/tmp") / "fuzz-dictionary";
    fs::remove_all(d);
    fs::create_directories(d);
    for (const auto& entry : fs::directory_iterator(SORVIKA_TINYDIC)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = read(entry.path());
      write(d / entry.path().filename(), bytes.data(), bytes.size());
    }
    // Passes are remembered in the cache: keep them out of the user's.
    setenv("XDG_CACHE_HOME", (d / "cache").c_str(), 1);
    return d;
  }();
  return dir;
}

// The test dictionary's own bytes of `name`, read once.
const std::string& original(const char* name) {
  static const std::string files[] = {
      read(fs::path(SORVIKA_TINYDIC) / kFiles[0]), read(fs::path(SORVIKA_TINYDIC) / kFiles[1]),
      read(fs::path(SORVIKA_TINYDIC) / kFiles[2]), read(fs::path(SORVIKA_TINYDIC) / kFiles[3])};
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::string(kFiles[i]) == name) return files[i];
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path& dir = scratch_dictionary();
  const char* name = kFiles[data[0] % 4];
  const std::string& before = original(name);
  write(dir / name, reinterpret_cast<const char*>(data) + 1, size - 1);
  bool passed = true;
  try {
    sorvika::check_dictionary_files(dir);
  } catch (const sorvika::DictionaryError&) {
    passed = false;
  }
  if (passed) {
    try {
      sorvika::MecabModel model(dir);
      sorvika::LineTagger tagger(model);
      for (int depth = 1; depth <= 9; ++depth) {
        (void)tagger.result("猫が好きABC 123 ｱ", sorvika::Mode{false, depth});
      }
      (void)tagger.result("猫が好きABC", sorvika::Mode{true, 0});
    } catch (const sorvika::Error&) {
      // MeCab's own refusals (a header it does not take) are messages too.
    }
  }
  write(dir / name, before.data(), before.size());
  return 0;
}

// Shared helpers for tests: temporary folders and raw file access.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test {

// A fresh folder removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path of `name` (UTF-8) inside the folder.
  std::filesystem::path operator/(const std::string& name) const;
  // Writes `bytes` to `name` and returns its path.
  std::filesystem::path write(const std::string& name,
                              const std::string& bytes) const;
  std::string utf8() const;

 private:
  std::filesystem::path path_;
};

std::string read_bytes(const std::filesystem::path& file);
// The names in `dir` (UTF-8), sorted.
std::vector<std::string> files_in(const TempDir& dir);

// Environment and shell, the same way on POSIX and Windows.
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);
// Points the program's cache folder (XDG_CACHE_HOME; LOCALAPPDATA on
// Windows) at `dir` for the scope, then puts back what was there.
class ScopedCacheHome {
 public:
  explicit ScopedCacheHome(const std::string& dir);
  ~ScopedCacheHome();
  ScopedCacheHome(const ScopedCacheHome&) = delete;
  ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

// `text` as one argument of a std::system() command line.
std::string shell_quote(const std::string& text);
// The exit status of a command run with std::system(), or -1.
int run_command(const std::string& command);
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

inline const std::string kBom = "\xEF\xBB\xBF";

// `text` with every `from` of `swaps` replaced by its `to`, pair by pair.
using Swaps = std::vector<std::pair<std::string, std::string>>;
std::string replaced(std::string text, const Swaps& swaps);

// `count` lines of "猫が好き\n", 13 bytes each: inputs of a known size.
std::string cat_lines(int count);

// The kinds of file that are neither regular files nor folders.
enum class Special { fifo, device, socket };
const char* to_string(Special kind);
// The words a message uses for the kind: "a FIFO", "a device", "a socket".
std::string described(Special kind);
// The refusals of such a file, at an output's name or as an input, as the
// run words them ("it is a link to a FIFO, not a regular file..."); `path`
// as the message shows it.
std::string special_output_refused(const std::string& path, Special kind,
                                   bool through_link = false);
std::string special_input_refused(const std::string& path, Special kind,
                                  bool through_link = false);
// Makes one at `path`: the device a character node with /dev/null's
// numbers, which only root may make. False where it cannot be made (and
// on Windows, which has none of them).
bool make_special(const std::filesystem::path& path, Special kind);

// Test-name generator for table cases that carry a `what` description.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    std::string name;
    bool upper = true;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
      const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9');
      if (!alnum) {
        upper = true;
        continue;
      }
      name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
      upper = false;
    }
    return name + "_" + std::to_string(info.index);
  }
};

}  // namespace test

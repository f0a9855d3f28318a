// Shared helpers for tests: temporary folders and raw file access.
#pragma once

#include <filesystem>
#include <string>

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
void write_bytes(const std::filesystem::path& file, const std::string& bytes);

inline const std::string kBom = "\xEF\xBB\xBF";

}  // namespace test

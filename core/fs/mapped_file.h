// A whole file mapped read-only into memory, for the dictionary's compiled
// files: every worker reads the same pages, and nothing is copied or
// loaded before it is touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace sorvika {

class MappedFile {
 public:
  // Maps `file`. Throws InputError naming the file when it cannot be
  // opened or mapped. An empty file maps to an empty view.
  explicit MappedFile(const std::filesystem::path& file);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {data_, size_}; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
#ifdef _WIN32
  void* mapping_ = nullptr;
#endif
};

}  // namespace sorvika

// Scratch room on disk for data too large to hold in memory: an unnamed
// file in the temporary folder (see spool_folder), gone when closed or
// when the process ends, however it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvika {

class ScratchFile {
 public:
  // Makes the file. `purpose` names the work in messages ("the sort of
  // the matches"). Throws OutputError.
  explicit ScratchFile(std::string purpose);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Appends at the end; buffered. Throws OutputError (a full disk).
  void append(std::string_view bytes);
  std::uint64_t size() const { return written_ + buffer_.size(); }
  // Up to `n` bytes from `at` into `out`; fewer only at the end. Throws
  // OutputError.
  std::size_t read(std::uint64_t at, char* out, std::size_t n);

 private:
  void flush();
  void write_out(std::string_view bytes);  // at the end of the file
  [[noreturn]] void fail(const char* doing, int error) const;

  std::string purpose_;
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes in the file
  std::string buffer_;
};

}  // namespace sorvika

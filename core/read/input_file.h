// Opening a file the program reads (a text to tag, a words file of own
// words): one rule for all of them about what may be opened and how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace sorvika {

// The size and modification time of an open file: a file rewritten while
// it is read shows in one of them.
struct InputStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds (100 ns units on Windows)
  bool operator==(const InputStamp&) const = default;
};

class InputFile;

// Opens `file` for reading. A folder, or anything that is not a regular
// file (a FIFO, a device, a socket, or a link to one), is refused with an
// InputError that says what it is, before it is opened where that can be
// told, and never waited on: a FIFO would block until a writer came (in
// the window, the GUI thread with it), and opening a device can have
// effects of its own. Throws InputError naming the file when it cannot be
// opened.
InputFile open_input(const std::filesystem::path& file);

// At most the first `limit` bytes of `file`, opened as open_input opens it.
std::string read_input_head(const std::filesystem::path& file,
                            std::size_t limit);

class InputFile {
 public:
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to `size` bytes into `into`: fewer only at the file's end (0
  // there). Throws InputError naming the file.
  std::size_t read(char* into, std::size_t size);
  // The next bytes, at most `limit` of them.
  std::string read_up_to(std::size_t limit);

  // The open file's size and modification time as they are now. Throws
  // InputError.
  InputStamp stamp() const;
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  friend InputFile open_input(const std::filesystem::path& file);
  explicit InputFile(std::filesystem::path path) : path_(std::move(path)) {}
  void close() noexcept;
  [[noreturn]] void fail_reading() const;

  std::filesystem::path path_;  // as given, for messages
  std::uint64_t size_ = 0;
#ifdef _WIN32
  std::FILE* file_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace sorvika

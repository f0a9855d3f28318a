#include "text_reader.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "encoding_guess.h"
#include "errors.h"
#include "file_identity.h"
#include "paths.h"

namespace sorvika {

bool is_trimmed_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_line(std::string_view line) {
  // One forward pass: the end is just after the last character that is not
  // trimmed. Forward decoding only, so that no ICU function but the inline
  // macros is needed (the Windows build links no ICU library).
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  std::int32_t begin = -1;
  std::int32_t end = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !is_trimmed_space(static_cast<char32_t>(c))) {
      if (begin < 0) begin = start;
      end = i;
    }
  }
  if (begin < 0) return line.substr(0, 0);
  return line.substr(static_cast<std::size_t>(begin),
                     static_cast<std::size_t>(end - begin));
}

namespace {

// Bytes below 0x80 are always valid; skip them eight at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  while (i + 8 <= bytes.size()) {
    std::uint64_t chunk;
    std::memcpy(&chunk, bytes.data() + i, 8);
    if (chunk & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

// Decodes the code point at `i` (non-ASCII), returning its length and
// setting `c` (negative for a maximal ill-formed subsequence). ICU indexes
// with int32_t, so each call sees at most the four bytes a code point needs.
std::size_t next_code_point(std::string_view bytes, std::size_t i, UChar32& c) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
  const auto length =
      static_cast<std::int32_t>(std::min<std::size_t>(4, bytes.size() - i));
  std::int32_t n = 0;
  U8_NEXT(s, n, length, c);
  return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t find_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while ((i = skip_ascii(bytes, i)) < bytes.size()) {
    UChar32 c;
    const std::size_t n = next_code_point(bytes, i, c);
    if (c < 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::size_t bad = find_invalid_utf8(bytes);
  if (bad == std::string_view::npos) return std::string(bytes);
  std::string out(bytes.substr(0, bad));
  std::size_t i = bad;
  while (i < bytes.size()) {
    const std::size_t ascii_end = skip_ascii(bytes, i);
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i >= bytes.size()) break;
    UChar32 c;
    const std::size_t n = next_code_point(bytes, i, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

namespace {

[[noreturn]] void refuse_special_input(const std::string& name,
                                       const std::string& kind) {
  throw InputError("Cannot read " + in_quotes(name) + ": it is " + kind +
                   ", not a regular file.");
}

#ifdef _WIN32
std::string read_open_file(const std::filesystem::path& file,
                           const std::string& name) {
  std::FILE* raw = _wfopen(file.c_str(), L"rb");
  if (raw == nullptr) {
    throw InputError("Cannot open " + in_quotes(name) + ": " +
                     std::strerror(errno) + ".");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(raw, &std::fclose);
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
    bytes.append(buffer, n);
  }
  if (std::ferror(in.get())) {
    throw InputError("Cannot read " + in_quotes(name) + ": " +
                     std::strerror(errno) + ".");
  }
  return bytes;
}
#else
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Opened without blocking, as a FIFO would block until a writer came (and
// in the window, the GUI thread with it), and read only once it is known
// to be a regular file.
std::string read_open_file(const std::filesystem::path& file,
                           const std::string& name) {
  const int fd =
      ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw InputError("Cannot open " + in_quotes(name) + ": " +
                     std::strerror(errno) + ".");
  }
  const FdCloser closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    throw InputError("Cannot read " + in_quotes(name) + ": " +
                     std::strerror(errno) + ".");
  }
  if (S_ISDIR(st.st_mode)) {
    throw InputError("Cannot read " + in_quotes(name) + ": it is a folder.");
  }
  if (!S_ISREG(st.st_mode)) {
    // Put there since the first look: said as that look would.
    const std::string kind = special_file_kind(file);
    refuse_special_input(name, kind.empty() ? "a special file" : kind);
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("Cannot read " + in_quotes(name) + ": " +
                       std::strerror(errno) + ".");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}
#endif

// A folder, or what is not a regular file, is refused by its kind before
// it is opened at all: opening a device can have effects of its own.
void check_readable_kind(const std::filesystem::path& given) {
  const std::filesystem::path file = os_path(given);
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(given)) +
                     ": it is a folder.");
  }
  const std::string kind = special_file_kind(given);
  if (!kind.empty()) refuse_special_input(path_to_utf8(given), kind);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& given) {
  check_readable_kind(given);
  return read_open_file(os_path(given), path_to_utf8(given));
}

std::string read_strict_text(const std::filesystem::path& file) {
  std::string bytes = read_file_bytes(file);
  const std::size_t bad = find_invalid_utf8(bytes);
  if (bad != std::string_view::npos) {
    // Line numbers follow the same line ends as reading does; the offset
    // counts from the first byte of the file, byte-order mark included.
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < bad; ++i) {
      if (bytes[i] == '\n') {
        ++line;
      } else if (bytes[i] == '\r') {
        ++line;
        if (i + 1 < bad && bytes[i + 1] == '\n') ++i;
      }
    }
    throw EncodingError(path_to_utf8(file), line, bad, likely_encoding(bytes));
  }
  return bytes;
}

std::string read_preview_text(const std::filesystem::path& file) {
  const std::string text = replace_invalid_utf8(read_file_bytes(file));
  std::string preview;
  preview.reserve(text.size() + text.size() / 16);
  for_each_line(text, [&](std::string_view line) {
    preview.append(trim_line(line));
    preview += "\r\n";
  });
  return preview;
}

}  // namespace sorvika

#include "read/text_reader.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "read/encoding_guess.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "fs/paths.h"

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
                           const std::string& name, std::size_t limit) {
  std::FILE* raw = _wfopen(file.c_str(), L"rb");
  if (raw == nullptr) {
    throw InputError("Cannot open " + in_quotes(name) + ": " +
                     std::strerror(errno) + ".");
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(raw, &std::fclose);
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec) bytes.reserve(std::min(static_cast<std::size_t>(size), limit));
  char buffer[1 << 16];
  std::size_t n;
  while (bytes.size() < limit &&
         (n = std::fread(buffer, 1, std::min(sizeof buffer, limit - bytes.size()),
                         in.get())) > 0) {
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
                           const std::string& name, std::size_t limit) {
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
  bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  char buffer[1 << 16];
  while (bytes.size() < limit) {
    const ssize_t n =
        ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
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
  return read_open_file(os_path(given), path_to_utf8(given),
                        std::numeric_limits<std::size_t>::max());
}

std::string read_file_head(const std::filesystem::path& given,
                           std::size_t limit) {
  check_readable_kind(given);
  return read_open_file(os_path(given), path_to_utf8(given), limit);
}

std::uint64_t count_line_ends(std::string_view text) {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++ends;
    } else if (text[i] == '\r') {
      ++ends;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return ends;
}

std::string read_strict_text(const std::filesystem::path& file,
                             Encoding encoding) {
  std::string bytes = read_file_bytes(file);
  if (encoding == Encoding::utf8) {
    const std::size_t bad = find_invalid_utf8(bytes);
    if (bad == std::string_view::npos) return bytes;
    // The offset counts from the first byte of the file, byte-order mark
    // included.
    const auto likely = likely_encoding(bytes);
    throw EncodingError(
        path_to_utf8(file),
        1 + count_line_ends(std::string_view(bytes).substr(0, bad)), bad,
        likely ? std::optional<std::string>(encoding_name(*likely))
               : std::nullopt);
  }
  Decoded decoded = decode_text(bytes, encoding);
  if (decoded.bad != std::string::npos) {
    throw EncodingError(path_to_utf8(file), 1 + count_line_ends(decoded.text),
                        decoded.bad, std::nullopt, encoding_name(encoding));
  }
  return std::move(decoded.text);
}

namespace {

// The longest prefix of valid UTF-8 `text` of at most `size` bytes that
// ends at a character boundary.
std::string_view cut_at_character(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  return text.substr(0, size);
}

}  // namespace

PreviewText read_preview(const std::filesystem::path& file,
                         const PreviewLimits& limits) {
  // One byte more than is shown tells whether there is more.
  const std::size_t wanted =
      limits.bytes == std::numeric_limits<std::size_t>::max() ? limits.bytes
                                                              : limits.bytes + 1;
  std::string bytes = read_file_head(file, wanted);
  PreviewText result;
  result.whole = bytes.size() <= limits.bytes;
  if (!result.whole) bytes.resize(limits.bytes);
  result.shown_as = likely_encoding(bytes);
  std::string text =
      result.shown_as ? decode_text(bytes, *result.shown_as, true).text
                      : replace_invalid_utf8(bytes);
  bytes = std::string();
  if (!result.whole) {
    // The last line read may be cut anywhere (even within a character, now
    // a U+FFFD): show only the lines read to their end.
    const std::size_t end = text.find_last_of("\r\n");
    if (end != std::string::npos) text.resize(end);
  }
  result.text.reserve(text.size() + text.size() / 16);
  bool ended = false;
  for_each_line(text, [&](std::string_view line) {
    if (ended) return;
    line = trim_line(line);
    if (line.size() > limits.line) {
      // Text controls take very long to lay out one enormous line: show its
      // beginning and end the preview there.
      line = cut_at_character(line, limits.line);
      result.whole = false;
      ended = true;
    }
    result.text.append(line);
    result.text += "\r\n";
  });
  return result;
}

std::string read_preview_text(const std::filesystem::path& file) {
  return read_preview(file).text;
}

}  // namespace sorvika

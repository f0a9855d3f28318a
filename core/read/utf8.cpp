#include "read/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sorvika {

std::size_t utf8_needs(unsigned char lead) {
  return 1 + static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(lead));
}

// U+3042, for example, takes three bytes: 0xE0 | 3, 0x80 | 1 and 0x80 | 2, that is E3 81 82. `c`
// is not checked, so kInvalidUtf8 must not be passed.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Bytes below 0x80 are always valid; skip them eight at a time.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  while (i + 8 <= bytes.size()) {
    std::uint64_t chunk;
    std::memcpy(&chunk, bytes.data() + i, 8);
    // The mask holds the top bit of each of the 8 bytes, so one test finds a non-ASCII byte in
    // either byte order; the loop below then finds which it is.
    if (chunk & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t find_invalid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while ((i = skip_ascii(bytes, i)) < bytes.size()) {
    const Utf8Char ch = next_utf8(bytes, i);
    if (ch.c == kInvalidUtf8) return i;
    i += ch.length;
  }
  return std::string_view::npos;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  // The part before `bad` is known to be valid and is copied without decoding it again.
  std::size_t bad = find_invalid_utf8(bytes);
  if (bad == std::string_view::npos) return std::string(bytes);
  std::string out(bytes.substr(0, bad));
  std::size_t i = bad;
  while (i < bytes.size()) {
    const std::size_t ascii_end = skip_ascii(bytes, i);
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i >= bytes.size()) break;
    const Utf8Char ch = next_utf8(bytes, i);
    if (ch.c == kInvalidUtf8) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, ch.length));
    }
    i += ch.length;
  }
  return out;
}

bool is_trimmed_space(char32_t c) {
  // Here tab to CR, 0x1C to 0x1F and the space are trimmed; NUL and the other controls count as
  // text.
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_line(std::string_view line) {
  const auto trimmed = [](const Utf8Char& ch) {
    return ch.c != kInvalidUtf8 && is_trimmed_space(ch.c);
  };
  std::size_t begin = 0;
  for (Utf8Char ch; begin < line.size() && trimmed(ch = next_utf8(line, begin));) {
    begin += ch.length;
  }
  // From the end back, a character at a time, so that a line costs its
  // trailing spaces and not its length. A character starts at a byte that
  // is not a trail byte, as reading forwards would start it there too; a
  // stretch that is not one whole character is read forwards instead.
  std::size_t end = line.size();
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(line[lead]) & 0xC0) == 0x80) {
      --lead;
    }
    const Utf8Char ch = next_utf8(line, lead);
    if (ch.length != end - lead) {
      std::size_t last = begin;
      for (std::size_t i = begin; i < end;) {
        const Utf8Char c = next_utf8(line, i);
        i += c.length;
        if (!trimmed(c)) last = i;
      }
      end = last;
      break;
    }
    if (!trimmed(ch)) break;
    end = lead;
  }
  return line.substr(begin, end - begin);
}

}  // namespace sorvika

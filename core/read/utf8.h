// UTF-8 as every part of the program reads it: one decoder of a code
// point, one white-space set and one trim of a line, so that the preview,
// the run and the words file never disagree about a character. (A words
// file's CSV cells lose only the spaces and tabs around them: see
// read/csv_records.h.)
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvika {

inline constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

struct Utf8Char {
  char32_t c;         // the code point; kInvalidUtf8 for an ill-formed sequence
  std::size_t length;  // bytes taken: the character's, or the ill-formed
                       // sequence's maximal subpart (at least 1)
};

// The character that starts at `bytes[i]` (i < bytes.size()), as the
// Unicode/WHATWG practice reads it: an ill-formed sequence is its maximal
// subpart, which one U+FFFD replaces.
// (Inline: the run calls it for every character of every line.)
inline Utf8Char next_utf8(std::string_view bytes, std::size_t i) {
  // Only ICU's inline macros, so that the Windows build links no ICU
  // library. ICU indexes with int32_t: each call sees at most the four
  // bytes a character needs.
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
  if (s[0] < 0x80) return {s[0], 1};
  const auto length =
      static_cast<std::int32_t>(std::min<std::size_t>(4, bytes.size() - i));
  std::int32_t n = 0;
  UChar32 c;
  U8_NEXT(s, n, length, c);
  return {c < 0 ? kInvalidUtf8 : static_cast<char32_t>(c),
          static_cast<std::size_t>(n)};
}

// Bytes a character whose first byte is `lead` needs (1 for ASCII and for
// a byte no character starts with).
std::size_t utf8_needs(unsigned char lead);

// `c` appended as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t find_invalid_utf8(std::string_view bytes);

// Copy of `bytes` with every maximal ill-formed subsequence replaced by one
// U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// True for the white space of text: the characters trimmed from both ends
// of a line. U+FEFF (a byte-order mark inside the text) is not one of them.
bool is_trimmed_space(char32_t c);

// `line` without white space at either end; bytes that are not valid UTF-8
// count as text.
std::string_view trim_line(std::string_view line);

}  // namespace sorvika

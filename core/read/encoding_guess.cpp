#include "read/encoding_guess.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "read/text_reader.h"

namespace sorvika {

namespace {

// How much of a decoding looks like Japanese text. Kana and the CJK
// punctuation are what tell: Shift_JIS read as EUC-JP and the other way
// round, Latin-1 or random bytes read as either, give kanji, half-width
// kana or nothing valid, but hardly any hiragana or katakana.
struct Look {
  std::size_t non_ascii = 0;
  std::size_t kana = 0;
  bool looks_japanese() const { return kana >= 2 && kana * 4 >= non_ascii; }
};

Look look_at(std::string_view utf8) {
  Look look;
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (s[i] < 0x80) continue;
    if ((s[i] & 0xC0) == 0x80) continue;  // inside a character
    ++look.non_ascii;
    // U+3000..U+30FF: E3 80 80 .. E3 83 BF.
    if (s[i] == 0xE3 && i + 1 < utf8.size() && s[i + 1] >= 0x80 &&
        s[i + 1] <= 0x83) {
      ++look.kana;
    }
  }
  return look;
}

// UTF-8 with a few bad bytes (a cut or a stray byte) is damaged UTF-8, not
// another encoding: most of its multi-byte sequences are valid. In
// Shift_JIS and EUC-JP text, most are not.
bool mostly_utf8(std::string_view bytes) {
  std::size_t valid = 0;
  std::size_t invalid = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t bad = find_invalid_utf8(bytes.substr(i));
    const std::string_view good =
        bytes.substr(i, bad == std::string_view::npos ? bytes.size() - i : bad);
    valid += static_cast<std::size_t>(std::count_if(
        good.begin(), good.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }));
    if (bad == std::string_view::npos) break;
    ++invalid;
    i += bad + 1;
  }
  return valid >= 4 * invalid;
}

bool has_bom(std::string_view bytes, Encoding encoding) {
  using namespace std::string_view_literals;
  switch (encoding) {
    case Encoding::utf16le: return bytes.starts_with("\xFF\xFE"sv);
    case Encoding::utf16be: return bytes.starts_with("\xFE\xFF"sv);
    case Encoding::utf32le: return bytes.starts_with("\xFF\xFE\0\0"sv);
    case Encoding::utf32be: return bytes.starts_with("\0\0\xFE\xFF"sv);
    default: return false;
  }
}

// 7-bit text that switches to a Japanese double-byte set and decodes.
bool is_iso2022_jp(std::string_view bytes) {
  if (std::any_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return false;
  }
  if (bytes.find("\x1B$B") == std::string_view::npos &&
      bytes.find("\x1B$@") == std::string_view::npos) {
    return false;
  }
  return decode_text(bytes, Encoding::iso2022_jp).bad == std::string::npos;
}

}  // namespace

std::optional<Encoding> likely_encoding(std::string_view bytes) {
  // UTF-32LE's mark starts with UTF-16LE's, so it is checked first.
  for (const Encoding marked : {Encoding::utf32le, Encoding::utf32be,
                                Encoding::utf16le, Encoding::utf16be}) {
    if (has_bom(bytes, marked)) return marked;
  }
  if (find_invalid_utf8(bytes) == std::string_view::npos) {
    if (is_iso2022_jp(bytes)) return Encoding::iso2022_jp;
    return std::nullopt;
  }
  if (mostly_utf8(bytes)) return std::nullopt;
  // The better of the two: valid throughout before valid up to a bad byte,
  // then the longer valid part, then more kana.
  struct Candidate {
    Encoding encoding;
    bool valid;
    std::size_t valid_bytes;
    std::size_t kana;
  };
  std::optional<Candidate> best;
  for (const Encoding encoding : {Encoding::cp932, Encoding::euc_jp}) {
    const Decoded decoded = decode_text(bytes, encoding);
    const Look look = look_at(decoded.text);
    if (!look.looks_japanese()) continue;
    const Candidate c{encoding, decoded.bad == std::string::npos,
                      std::min(decoded.bad, bytes.size()), look.kana};
    if (!best || std::tie(c.valid, c.valid_bytes, c.kana) >
                     std::tie(best->valid, best->valid_bytes, best->kana)) {
      best = c;
    }
  }
  if (!best) return std::nullopt;
  return best->encoding;
}

Encoding encoding_to_read(std::string_view bytes, EncodingChoice choice,
                          Encoding fixed) {
  if (choice == EncodingChoice::utf8_only) return Encoding::utf8;
  if (find_invalid_utf8(bytes) == std::string_view::npos) {
    const bool iso = choice == EncodingChoice::automatic
                         ? is_iso2022_jp(bytes)
                         : fixed == Encoding::iso2022_jp &&
                               bytes.find('\x1B') != std::string_view::npos;
    return iso ? Encoding::iso2022_jp : Encoding::utf8;
  }
  if (choice == EncodingChoice::automatic) {
    return likely_encoding(bytes).value_or(Encoding::utf8);
  }
  // UTF-16 and UTF-32 take their byte order from the mark.
  if (fixed == Encoding::utf16le && has_bom(bytes, Encoding::utf16be)) {
    return Encoding::utf16be;
  }
  if (fixed == Encoding::utf32le && has_bom(bytes, Encoding::utf32be)) {
    return Encoding::utf32be;
  }
  return fixed;
}

}  // namespace sorvika

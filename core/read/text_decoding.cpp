/*
 * Turns text that arrives in parts, in one of several encodings, into UTF-8. decode passes each
 * part to run, which copies ASCII runs directly where it can and otherwise asks step for one
 * sequence at a time; put then appends the character or hands a bad sequence to invalid. An
 * unfinished sequence waits in carry_ for the next part, so finish must be called after the last
 * one to settle what is left. A strict decoder stops for good at the first bad sequence, a lenient
 * one writes a replacement and goes on.
 */
#include "read/text_decoding.h"

#include <algorithm>
#include <cstdint>

#include "read/utf8.h"

namespace sorvika {

namespace {

#include "read/jis_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;
// Step results that are no character.
constexpr char32_t kInvalid = 0xFFFFFFFF;
// Taken from the input without any output, as an escape sequence is. Both values lie above
// 0x10FFFF, so no decoded character can equal them.
constexpr char32_t kNothing = 0xFFFFFFFE;

// Needs a lead that is_cp932_lead accepts, and gives 0 for a pair without a character. Rows have
// 188 cells as trail 0x7F is left out, and leads 0xE0 and up follow the 31 rows of 0x81-0x9F. For
// 0xE0 0x80 the row is 31 and the column 63, so the index is 31 * 188 + 63 = 5891.
std::uint16_t cp932_pair(std::uint8_t lead, std::uint8_t trail) {
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
  const unsigned row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
  const unsigned column = trail < 0x7F ? trail - 0x40u : trail - 0x41u;
  return kCp932Pairs[row * 188 + column];
}

bool is_cp932_lead(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// With base 0x80 this accepts EUC-JP's 0xA1-0xFE, with base 0 the 0x21-0x7E of ISO-2022-JP.
bool is_jis_byte(std::uint8_t b, std::uint8_t base) {
  return b >= base + 0x21 && b <= base + 0x7E;
}

// A row and cell of JIS X 0208 or 0212, each 0x21-0x7E.
std::uint16_t jis_pair(const std::uint16_t* table, unsigned row, unsigned cell) {
  // Row 0x30, cell 0x21 is entry 15 * 94 + 0 = 1410. Bytes outside 0x21-0x7E would index outside
  // the table, so callers test them with is_jis_byte first.
  return table[(row - 0x21) * 94 + (cell - 0x21)];
}

constexpr char kEscape = '\x1B';

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool is_big_endian(Encoding encoding) {
  return encoding == Encoding::utf16be || encoding == Encoding::utf32be;
}

// The UTF-16 or UTF-32 code unit of `size` bytes at `p`.
char32_t unit_at(const unsigned char* p, std::size_t size, bool big_endian) {
  char32_t c = 0;
  for (std::size_t k = 0; k < size; ++k) {
    // The most significant byte goes in first: FE FF read as big-endian and FF FE read as
    // little-endian both give 0xFEFF.
    c = (c << 8) | p[big_endian ? k : size - 1 - k];
  }
  return c;
}

}  // namespace

std::size_t code_unit_bytes(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf16le:
    case Encoding::utf16be: return 2;
    case Encoding::utf32le:
    case Encoding::utf32be: return 4;
    default: return 1;
  }
}

TextDecoder::TextDecoder(Encoding encoding, bool lenient)
    : encoding_(encoding), lenient_(lenient) {}

// Reads one sequence at `p`, where `n` must be at least 1. A length of 0 means that more bytes are
// needed and nothing was consumed. That is returned only while `at_end` is false, so the last run
// always gets to its end.
TextDecoder::Step TextDecoder::step(const unsigned char* p, std::size_t n,
                                    bool at_end) {
  const std::uint8_t b = p[0];
  // A byte past the text's end is 0, which no sequence continues with.
  const auto at = [&](std::size_t k) -> std::uint8_t { return k < n ? p[k] : 0; };
  // Whether a sequence of `length` bytes must wait for the next part.
  const auto wait = [&](std::size_t length) { return n < length && !at_end; };
  switch (encoding_) {
    case Encoding::utf8: {
      if (b < 0x80) return {1, b};
      if (wait(utf8_needs(b))) return {0, 0};
      const Utf8Char ch =
          next_utf8(std::string_view(reinterpret_cast<const char*>(p), n), 0);
      return {ch.length, ch.c == kInvalidUtf8 ? kInvalid : ch.c};
    }
    case Encoding::cp932:
      if (b < 0x80) return {1, b};
      // Half-width katakana are single bytes in the order of their Unicode block: 0xB1 gives
      // 0xFF61 + 0x10 = 0xFF71.
      if (b >= 0xA1 && b <= 0xDF) return {1, 0xFF61 + (b - 0xA1u)};
      if (is_cp932_lead(b)) {
        if (wait(2)) return {0, 0};
        // One byte at a time, so that an ASCII byte after a bad lead stays.
        const std::uint16_t c = cp932_pair(b, at(1));
        return c != 0 ? Step{2, c} : Step{1, kInvalid};
      }
      return {1, kInvalid};
    case Encoding::euc_jp:
      if (b < 0x80) return {1, b};
      if (b == 0x8E) {  // half-width kana
        if (wait(2)) return {0, 0};
        if (at(1) >= 0xA1 && at(1) <= 0xDF) return {2, 0xFF61 + (at(1) - 0xA1u)};
      } else if (b == 0x8F) {  // JIS X 0212
        if (wait(3)) return {0, 0};
        if (is_jis_byte(at(1), 0x80) && is_jis_byte(at(2), 0x80)) {
          const char32_t c = jis_pair(kJisX0212, at(1) - 0x80u, at(2) - 0x80u);
          if (c != 0) return {3, c};
        }
      } else if (is_jis_byte(b, 0x80)) {  // JIS X 0208
        if (wait(2)) return {0, 0};
        if (is_jis_byte(at(1), 0x80)) {
          const char32_t c = jis_pair(kJisX0208, b - 0x80u, at(1) - 0x80u);
          if (c != 0) return {2, c};
        }
      }
      // Failed EUC-JP sequences of each length end here and consume the lead alone, so the next
      // byte is tried as the start of a character.
      return {1, kInvalid};
    case Encoding::iso2022_jp: {
      struct Designation {
        std::string_view escape;
        Set set;
      };
      static constexpr Designation kDesignations[] = {
          {"\x1B(B", Set::ascii}, {"\x1B(J", Set::roman},
          {"\x1B(I", Set::kana},  {"\x1B$@", Set::x0208},
          {"\x1B$B", Set::x0208}, {"\x1B$(D", Set::x0212},
      };
      if (b == static_cast<std::uint8_t>(kEscape)) {
        const std::string_view have(reinterpret_cast<const char*>(p),
                                    std::min<std::size_t>(n, 4));
        for (const Designation& d : kDesignations) {
          if (have.starts_with(d.escape)) {
            // The set stays chosen over later steps and parts until another escape changes it; a
            // line end does not reset it.
            set_ = d.set;
            return {d.escape.size(), kNothing};
          }
        }
        for (const Designation& d : kDesignations) {
          // An escape cut between two parts.
          if (!at_end && d.escape.starts_with(have)) return {0, 0};
        }
        return {1, kInvalid};
      }
      // Controls, space and line ends are themselves in every set.
      if (b < 0x21 || b == 0x7F) return {1, b};
      if (b >= 0x80) return {1, kInvalid};
      switch (set_) {
        case Set::ascii: return {1, b};
        // This set differs from ASCII in two places: 0x5C is the yen sign and 0x7E the overline.
        case Set::roman: return {1, b == 0x5C ? 0xA5u : b == 0x7E ? 0x203Eu : b};
        case Set::kana:
          // 0x21-0x5F map to U+FF61-U+FF9F; the codes above have no character.
          return b <= 0x5F ? Step{1, 0xFF61 + (b - 0x21u)} : Step{1, kInvalid};
        case Set::x0208:
        case Set::x0212:
          if (wait(2)) return {0, 0};
          if (is_jis_byte(at(1), 0)) {
            const std::uint16_t c =
                jis_pair(set_ == Set::x0208 ? kJisX0208 : kJisX0212, b, at(1));
            if (c != 0) return {2, c};
          }
          return {1, kInvalid};
      }
      return {1, kInvalid};
    }
    case Encoding::utf16le:
    case Encoding::utf16be: {
      const bool big = is_big_endian(encoding_);
      if (n < 2) return at_end ? Step{n, kInvalid} : Step{0, 0};  // an odd byte
      const char32_t c = unit_at(p, 2, big);
      if (is_high_surrogate(c)) {
        if (wait(4)) return {0, 0};
        // At the end of the text wait() no longer holds a lone high surrogate back, so the length
        // is tested again before the second unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if (n >= 4 && is_low_surrogate(unit_at(p + 2, 2, big))) {
          return {4, 0x10000 + ((c - 0xD800) << 10) +
                         (unit_at(p + 2, 2, big) - 0xDC00)};
        }
        // Only the high surrogate is consumed: the unit after it may be a character of its own.
        return {2, kInvalid};
      }
      return {2, is_low_surrogate(c) ? kInvalid : c};
    }
    case Encoding::utf32le:
    case Encoding::utf32be: {
      // A part of a unit at the end is one invalid sequence.
      if (n < 4) return at_end ? Step{n, kInvalid} : Step{0, 0};
      const char32_t c = unit_at(p, 4, is_big_endian(encoding_));
      const bool bad = c > 0x10FFFF || is_high_surrogate(c) || is_low_surrogate(c);
      return {4, bad ? kInvalid : c};
    }
  }
  return {1, kInvalid};
}

// Keeps the offset of the first bad sequence only, also when lenient. False tells run to stop.
bool TextDecoder::invalid(std::string& out) {
  if (bad_ == std::string::npos) bad_ = offset_;
  if (!lenient_) {
    stopped_ = true;
    return false;
  }
  append_utf8(out, kReplacement);
  return true;
}

bool TextDecoder::put(const Step& s, std::string& out) {
  if (s.c == kInvalid) return invalid(out);
  if (s.c != kNothing) append_utf8(out, s.c);
  return true;
}

// offset_ counts the bytes consumed over all parts. Bytes put into carry_ are not counted until
// they come back in a later run, so a bad offset refers to the whole text.
void TextDecoder::run(std::string_view bytes, bool at_end, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  const std::size_t unit = code_unit_bytes(encoding_);
  if (unit > 1 && !marked_) {
    if (bytes.size() < unit && !at_end) {
      carry_.assign(bytes);
      return;
    }
    // Set before the mark is looked at, so that this happens once per text and a later U+FEFF is
    // decoded as a character.
    marked_ = true;
    if (bytes.empty()) return;  // no text needs no mark
    if (bytes.size() >= unit &&
        unit_at(p, unit, is_big_endian(encoding_)) == 0xFEFF) {
      // The mark becomes UTF-8's, which reading skips as it skips any.
      append_utf8(out, 0xFEFF);
      i = unit;
      offset_ += unit;
    } else if (!invalid(out)) {
      return;  // no mark: invalid at 0 (leniently read on from there)
    }
  }
  // ASCII stands for itself in these: copied a run at a time.
  const bool ascii_runs = encoding_ == Encoding::utf8 ||
                          encoding_ == Encoding::cp932 ||
                          encoding_ == Encoding::euc_jp;
  while (i < bytes.size()) {
    if (ascii_runs && p[i] < 0x80) {
      std::size_t end = i + 1;
      while (end < bytes.size() && p[end] < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      offset_ += end - i;
      i = end;
      continue;
    }
    const Step s = step(p + i, bytes.size() - i, at_end);
    if (s.length == 0) {
      carry_.assign(bytes.substr(i));
      return;
    }
    // On a stop offset_ stays at the bad sequence and the rest of the part is dropped.
    if (!put(s, out)) return;
    i += s.length;
    offset_ += s.length;
  }
}

bool TextDecoder::decode(std::string_view part, std::string& out) {
  std::size_t i = 0;
  // A character left unfinished by the last part: completed a byte at a
  // time, as it is at most four.
  while (!stopped_ && !carry_.empty() && i < part.size()) {
    std::string pending = std::move(carry_);
    // A moved-from string has no specified content, and run only writes carry_ when something is
    // left over again, so it must be empty here.
    carry_.clear();
    pending += part[i++];
    run(pending, false, out);
  }
  // If the part ran out while a sequence is still unfinished, nothing is left to run. Running the
  // empty rest of a text whose mark is still incomplete would overwrite the held bytes.
  if (!stopped_ && carry_.empty()) run(part.substr(i), false, out);
  return !stopped_;
}

bool TextDecoder::finish(std::string& out) {
  if (stopped_) return false;
  const std::string pending = std::move(carry_);
  carry_.clear();
  // Run even when nothing is pending; with `at_end` set, a cut sequence is now judged as bad
  // instead of being carried on.
  run(pending, true, out);
  return !stopped_;
}

std::string_view encoding_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8: return "UTF-8";
    case Encoding::cp932: return "Shift_JIS";
    case Encoding::euc_jp: return "EUC-JP";
    case Encoding::iso2022_jp: return "ISO-2022-JP";
    case Encoding::utf16le: return "UTF-16LE";
    case Encoding::utf16be: return "UTF-16BE";
    case Encoding::utf32le: return "UTF-32LE";
    case Encoding::utf32be: return "UTF-32BE";
  }
  return "UTF-8";
}

Decoded decode_text(std::string_view bytes, Encoding encoding, bool lenient) {
  TextDecoder decoder(encoding, lenient);
  Decoded result;
  // A two-byte kanji takes three bytes in UTF-8, hence the extra half. Text that grows more, such
  // as single-byte katakana, makes the string grow as usual.
  result.text.reserve(bytes.size() + bytes.size() / 2);
  // After a strict stop the text holds what was decoded before the bad sequence, and `bad` its
  // offset.
  if (decoder.decode(bytes, result.text)) decoder.finish(result.text);
  result.bad = decoder.bad();
  return result;
}

std::optional<EncodingRequest> parse_encoding_request(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    // std::tolower is given only ASCII here; other bytes stay as they are and so match no name
    // below.
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  struct Known {
    std::string_view name;
    EncodingRequest request;
  };
  static constexpr Known kKnown[] = {
      {"auto", {EncodingChoice::automatic, Encoding::utf8}},
      {"utf-8", {EncodingChoice::utf8_only, Encoding::utf8}},
      {"cp932", {EncodingChoice::fixed, Encoding::cp932}},
      {"shift_jis", {EncodingChoice::fixed, Encoding::cp932}},
      {"euc-jp", {EncodingChoice::fixed, Encoding::euc_jp}},
      {"iso-2022-jp", {EncodingChoice::fixed, Encoding::iso2022_jp}},
      {"utf-16", {EncodingChoice::fixed, Encoding::utf16le}},
      {"utf-32", {EncodingChoice::fixed, Encoding::utf32le}},
  };
  for (const Known& k : kKnown) {
    // The whole name must match: "Shift_JIS" is found in any case, "utf8" without its hyphen is
    // not.
    if (k.name == lower) return k.request;
  }
  return std::nullopt;
}

}  // namespace sorvika

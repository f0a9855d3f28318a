#include "read/text_decoding.h"

#include <algorithm>
#include <cstdint>

#include "read/text_reader.h"

namespace sorvika {

namespace {

#include "read/jis_tables.inc"

constexpr char32_t kReplacement = 0xFFFD;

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

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// Collects the decoded text; an invalid sequence either ends decoding
// (strict) or becomes one U+FFFD (lenient).
class Sink {
 public:
  Sink(std::size_t size_hint, bool lenient) : lenient_(lenient) {
    result_.text.reserve(size_hint + size_hint / 2);
  }
  void put(char32_t c) { append_utf8(result_.text, c); }
  void put_ascii(char c) { result_.text += c; }
  // Returns true when decoding goes on.
  bool invalid(std::size_t offset) {
    if (result_.bad == std::string::npos) result_.bad = offset;
    if (!lenient_) return false;
    put(kReplacement);
    return true;
  }
  Decoded take() { return std::move(result_); }

 private:
  Decoded result_;
  bool lenient_;
};

std::uint16_t cp932_pair(std::uint8_t lead, std::uint8_t trail) {
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return 0;
  const unsigned row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31u;
  const unsigned column = trail < 0x7F ? trail - 0x40u : trail - 0x41u;
  return kCp932Pairs[row * 188 + column];
}

bool is_cp932_lead(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

Decoded decode_cp932(std::string_view bytes, bool lenient) {
  Sink sink(bytes.size(), lenient);
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = byte_at(bytes, i);
    if (b < 0x80) {
      sink.put_ascii(static_cast<char>(b));
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      sink.put(0xFF61 + (b - 0xA1u));
      ++i;
    } else if (is_cp932_lead(b) && i + 1 < bytes.size() &&
               cp932_pair(b, byte_at(bytes, i + 1)) != 0) {
      sink.put(cp932_pair(b, byte_at(bytes, i + 1)));
      i += 2;
    } else {
      // One byte at a time, so that an ASCII byte after a bad lead stays.
      if (!sink.invalid(i)) break;
      ++i;
    }
  }
  return sink.take();
}

bool is_jis_byte(std::uint8_t b, std::uint8_t base) {
  return b >= base + 0x21 && b <= base + 0x7E;
}

// A row and cell of JIS X 0208 or 0212, each 0x21-0x7E.
std::uint16_t jis_pair(const std::uint16_t* table, unsigned row, unsigned cell) {
  return table[(row - 0x21) * 94 + (cell - 0x21)];
}

Decoded decode_euc_jp(std::string_view bytes, bool lenient) {
  Sink sink(bytes.size(), lenient);
  const auto at = [&](std::size_t i) -> std::uint8_t {
    return i < bytes.size() ? byte_at(bytes, i) : 0;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = byte_at(bytes, i);
    char32_t c = 0;
    std::size_t length = 1;
    if (b < 0x80) {
      sink.put_ascii(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b == 0x8E) {
      if (at(i + 1) >= 0xA1 && at(i + 1) <= 0xDF) {
        c = 0xFF61 + (at(i + 1) - 0xA1u);
        length = 2;
      }
    } else if (b == 0x8F) {
      if (is_jis_byte(at(i + 1), 0x80) && is_jis_byte(at(i + 2), 0x80)) {
        c = jis_pair(kJisX0212, at(i + 1) - 0x80u, at(i + 2) - 0x80u);
        length = 3;
      }
    } else if (is_jis_byte(b, 0x80) && is_jis_byte(at(i + 1), 0x80)) {
      c = jis_pair(kJisX0208, b - 0x80u, at(i + 1) - 0x80u);
      length = 2;
    }
    if (c != 0) {
      sink.put(c);
      i += length;
    } else {
      if (!sink.invalid(i)) break;
      ++i;
    }
  }
  return sink.take();
}

constexpr char kEscape = '\x1B';

Decoded decode_iso2022_jp(std::string_view bytes, bool lenient) {
  enum class Set { ascii, roman, kana, x0208, x0212 };
  struct Designation {
    std::string_view escape;
    Set set;
  };
  static constexpr Designation kDesignations[] = {
      {"\x1B(B", Set::ascii}, {"\x1B(J", Set::roman},
      {"\x1B(I", Set::kana},  {"\x1B$@", Set::x0208},
      {"\x1B$B", Set::x0208}, {"\x1B$(D", Set::x0212},
  };
  Sink sink(bytes.size(), lenient);
  Set set = Set::ascii;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = byte_at(bytes, i);
    if (b == static_cast<std::uint8_t>(kEscape)) {
      const auto known = std::find_if(
          std::begin(kDesignations), std::end(kDesignations),
          [&](const Designation& d) { return bytes.substr(i).starts_with(d.escape); });
      if (known != std::end(kDesignations)) {
        set = known->set;
        i += known->escape.size();
        continue;
      }
    } else if (b < 0x21 || b == 0x7F) {
      // Controls, space and line ends are themselves in every set.
      sink.put_ascii(static_cast<char>(b));
      ++i;
      continue;
    } else if (b < 0x80) {
      switch (set) {
        case Set::ascii:
          sink.put_ascii(static_cast<char>(b));
          ++i;
          continue;
        case Set::roman:
          sink.put(b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b);
          ++i;
          continue;
        case Set::kana:
          if (b <= 0x5F) {
            sink.put(0xFF61 + (b - 0x21u));
            ++i;
            continue;
          }
          break;
        case Set::x0208:
        case Set::x0212:
          if (i + 1 < bytes.size() && is_jis_byte(byte_at(bytes, i + 1), 0)) {
            const std::uint16_t c =
                jis_pair(set == Set::x0208 ? kJisX0208 : kJisX0212, b,
                         byte_at(bytes, i + 1));
            if (c != 0) {
              sink.put(c);
              i += 2;
              continue;
            }
          }
          break;
      }
    }
    if (!sink.invalid(i)) break;
    ++i;
  }
  return sink.take();
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

Decoded decode_utf16(std::string_view bytes, bool big_endian, bool lenient) {
  Sink sink(bytes.size(), lenient);
  if (bytes.empty()) return sink.take();  // no text needs no mark
  const auto unit = [&](std::size_t i) -> char32_t {
    const char32_t a = byte_at(bytes, i), b = byte_at(bytes, i + 1);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  if (bytes.size() < 2 || unit(0) != 0xFEFF) {
    sink.invalid(0);
    if (!lenient) return sink.take();
  }
  std::size_t i = 0;
  if (bytes.size() >= 2 && unit(0) == 0xFEFF) {
    // The mark becomes UTF-8's, which reading skips as it skips any.
    sink.put(0xFEFF);
    i = 2;
  }
  while (i < bytes.size()) {
    if (i + 1 >= bytes.size()) {  // an odd byte at the end
      sink.invalid(i);
      break;
    }
    const char32_t c = unit(i);
    if (is_high_surrogate(c) && i + 3 < bytes.size() &&
        is_low_surrogate(unit(i + 2))) {
      sink.put(0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
      i += 4;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      if (!sink.invalid(i)) break;
      i += 2;
    } else {
      sink.put(c);
      i += 2;
    }
  }
  return sink.take();
}

Decoded decode_utf32(std::string_view bytes, bool big_endian, bool lenient) {
  Sink sink(bytes.size(), lenient);
  if (bytes.empty()) return sink.take();  // no text needs no mark
  const auto unit = [&](std::size_t i) -> char32_t {
    char32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      const char32_t b = byte_at(bytes, i + (big_endian ? k : 3 - k));
      c = (c << 8) | b;
    }
    return c;
  };
  if (bytes.size() < 4 || unit(0) != 0xFEFF) {
    sink.invalid(0);
    if (!lenient) return sink.take();
  }
  std::size_t i = 0;
  if (bytes.size() >= 4 && unit(0) == 0xFEFF) {
    sink.put(0xFEFF);
    i = 4;
  }
  while (i < bytes.size()) {
    if (i + 3 >= bytes.size()) {  // a part of a unit at the end
      sink.invalid(i);
      break;
    }
    const char32_t c = unit(i);
    if (c > 0x10FFFF || is_high_surrogate(c) || is_low_surrogate(c)) {
      if (!sink.invalid(i)) break;
    } else {
      sink.put(c);
    }
    i += 4;
  }
  return sink.take();
}

Decoded check_utf8(std::string_view bytes, bool lenient) {
  Decoded result;
  result.bad = find_invalid_utf8(bytes);
  if (result.bad == std::string::npos) {
    result.text.assign(bytes);
  } else if (lenient) {
    result.text = replace_invalid_utf8(bytes);
  } else {
    result.text.assign(bytes.substr(0, result.bad));
  }
  return result;
}

}  // namespace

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
  switch (encoding) {
    case Encoding::utf8: return check_utf8(bytes, lenient);
    case Encoding::cp932: return decode_cp932(bytes, lenient);
    case Encoding::euc_jp: return decode_euc_jp(bytes, lenient);
    case Encoding::iso2022_jp: return decode_iso2022_jp(bytes, lenient);
    case Encoding::utf16le: return decode_utf16(bytes, false, lenient);
    case Encoding::utf16be: return decode_utf16(bytes, true, lenient);
    case Encoding::utf32le: return decode_utf32(bytes, false, lenient);
    case Encoding::utf32be: return decode_utf32(bytes, true, lenient);
  }
  return check_utf8(bytes, lenient);
}

std::optional<EncodingRequest> parse_encoding_request(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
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
    if (k.name == lower) return k.request;
  }
  return std::nullopt;
}

}  // namespace sorvika

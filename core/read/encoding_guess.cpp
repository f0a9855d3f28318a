#include "read/encoding_guess.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "read/input_file.h"
#include "read/utf8.h"

namespace sorvika {

namespace {

using Japanese = EncodingLook::Japanese;

void look_at(std::string_view utf8, Japanese& look) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char ch = next_utf8(utf8, i);
    i += ch.length;
    const char32_t c = ch.c;
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
        ++look.controls;
      } else if (c > 0x20 && c < 0x7F) {
        ++look.ascii_marks;
      }
      continue;
    }
    ++look.non_ascii;
    if (c >= 0x3000 && c <= 0x30FF) {
      ++look.kana;
    } else if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) {
      ++look.kanji;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      ++look.half_width;
    }
  }
}

// Kana and the CJK punctuation are what tell: Shift_JIS read as EUC-JP
// and the other way round, Latin-1 or random bytes read as either, give
// kanji, half-width kana or nothing valid, but hardly any hiragana or
// katakana.
bool has_kana_enough(const Japanese& look) {
  return look.kana >= 2 && look.kana * 4 >= look.non_ascii;
}

// Text without kana (lists of names or places, half-width katakana): what
// is not ASCII is almost all Japanese and outnumbers the ASCII letters,
// digits and signs, and the ASCII holds no controls. Random bytes read as
// Shift_JIS give a few kanji and half-width kana among ASCII and controls.
bool reads_as_japanese(const Japanese& look) {
  const std::size_t japanese = look.kana + look.kanji + look.half_width;
  return look.controls == 0 && japanese >= 2 &&
         japanese * 10 >= look.non_ascii * 9 && japanese >= look.ascii_marks;
}

bool starts_with_mark(std::string_view bytes, Encoding encoding) {
  using namespace std::string_view_literals;
  switch (encoding) {
    case Encoding::utf16le: return bytes.starts_with("\xFF\xFE"sv);
    case Encoding::utf16be: return bytes.starts_with("\xFE\xFF"sv);
    case Encoding::utf32le: return bytes.starts_with("\xFF\xFE\0\0"sv);
    case Encoding::utf32be: return bytes.starts_with("\0\0\xFE\xFF"sv);
    default: return false;
  }
}

}  // namespace

void EncodingLook::Utf8Tally::scan(std::string_view bytes, bool at_end) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (bytes.size() - i < utf8_needs(b) && !at_end) {
      carry.assign(bytes.substr(i));
      return;
    }
    const Utf8Char ch = next_utf8(bytes, i);
    if (ch.c == kInvalidUtf8) {
      ++invalid;
      ++i;
    } else {
      ++valid;
      i += ch.length;
    }
  }
}

EncodingLook::EncodingLook()
    : iso2022_(Encoding::iso2022_jp),
      cp932_{TextDecoder(Encoding::cp932), {}},
      euc_jp_{TextDecoder(Encoding::euc_jp), {}} {}

void EncodingLook::decode(Candidate& c, std::string_view part, bool at_end) {
  if (c.decoder.bad() != std::string::npos) return;
  scratch_.clear();
  if (at_end) {
    c.decoder.finish(scratch_);
  } else {
    c.decoder.decode(part, scratch_);
  }
  look_at(scratch_, c.look);
}

void EncodingLook::add(std::string_view part) {
  if (first_.size() < 4) {
    first_.append(part.substr(0, 4 - first_.size()));
  }
  if (seven_bit_) {
    seven_bit_ = std::none_of(part.begin(), part.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x80;
    });
  }
  if (!jis_escape_) {
    // An escape may start in the part before.
    std::string joint = last_;
    joint.append(part.substr(0, 2));
    jis_escape_ = joint.find("\x1B$B") != std::string::npos ||
                  joint.find("\x1B$@") != std::string::npos ||
                  part.find("\x1B$B") != std::string_view::npos ||
                  part.find("\x1B$@") != std::string_view::npos;
  }
  escape_ = escape_ || part.find('\x1B') != std::string_view::npos;
  last_ = (last_ + std::string(part.substr(part.size() - std::min<std::size_t>(
                                   2, part.size()))));
  if (last_.size() > 2) last_.erase(0, last_.size() - 2);

  std::size_t i = 0;
  while (!utf8_.carry.empty() && i < part.size()) {
    std::string pending = std::move(utf8_.carry);
    utf8_.carry.clear();
    pending += part[i++];
    utf8_.scan(pending, false);
  }
  if (utf8_.carry.empty()) utf8_.scan(part.substr(i), false);

  if (seven_bit_ && iso2022_.bad() == std::string::npos) {
    scratch_.clear();
    iso2022_.decode(part, scratch_);
  }
  decode(cp932_, part, false);
  decode(euc_jp_, part, false);
}

void EncodingLook::finish() {
  const std::string pending = std::move(utf8_.carry);
  utf8_.carry.clear();
  utf8_.scan(pending, true);
  scratch_.clear();
  iso2022_.finish(scratch_);
  decode(cp932_, {}, true);
  decode(euc_jp_, {}, true);
}

std::optional<Encoding> EncodingLook::likely() const {
  // UTF-32LE's mark starts with UTF-16LE's, so it is checked first.
  for (const Encoding marked : {Encoding::utf32le, Encoding::utf32be,
                                Encoding::utf16le, Encoding::utf16be}) {
    if (starts_with_mark(first_, marked)) return marked;
  }
  if (utf8_.invalid == 0) {
    // 7-bit text that switches to a Japanese double-byte set and decodes.
    const bool iso = seven_bit_ && jis_escape_ &&
                     iso2022_.bad() == std::string::npos;
    if (iso) return Encoding::iso2022_jp;
    return std::nullopt;
  }
  // UTF-8 with a few bad bytes (a cut or a stray byte) is damaged UTF-8,
  // not another encoding: most of its multi-byte sequences are valid. In
  // Shift_JIS and EUC-JP text, most are not.
  if (utf8_.valid >= 4 * utf8_.invalid) return std::nullopt;
  // The better of the two with kana enough: valid throughout before valid
  // up to a bad byte, then the longer valid part, then more kana.
  struct Ranked {
    Encoding encoding;
    bool valid;
    std::size_t valid_bytes;
    std::size_t kana;
  };
  std::optional<Ranked> best;
  std::size_t valid_throughout = 0;
  std::optional<Encoding> only;
  for (const Candidate* c : {&cp932_, &euc_jp_}) {
    const bool valid = c->decoder.bad() == std::string::npos;
    if (valid) {
      ++valid_throughout;
      only = c->decoder.encoding();
    }
    if (!has_kana_enough(c->look)) continue;
    const Ranked r{c->decoder.encoding(), valid, c->decoder.bad(), c->look.kana};
    if (!best || std::tie(r.valid, r.valid_bytes, r.kana) >
                     std::tie(best->valid, best->valid_bytes, best->kana)) {
      best = r;
    }
  }
  if (best) return best->encoding;
  // Text without kana: named when only one of them reads it whole.
  if (valid_throughout == 1) {
    const Candidate& c = *only == Encoding::cp932 ? cp932_ : euc_jp_;
    if (reads_as_japanese(c.look)) return only;
  }
  return std::nullopt;
}

std::optional<Encoding> EncodingLook::named() const {
  if (utf8_.invalid == 0) return to_read(EncodingChoice::automatic);
  return likely();
}

Encoding EncodingLook::to_read(EncodingChoice choice, Encoding fixed) const {
  if (choice == EncodingChoice::utf8_only) return Encoding::utf8;
  if (utf8_.invalid == 0) {
    const bool iso = choice == EncodingChoice::automatic
                         ? likely() == Encoding::iso2022_jp
                         : fixed == Encoding::iso2022_jp && escape_;
    return iso ? Encoding::iso2022_jp : Encoding::utf8;
  }
  if (choice == EncodingChoice::automatic) {
    return likely().value_or(Encoding::utf8);
  }
  // UTF-16 and UTF-32 take their byte order from the mark.
  if (fixed == Encoding::utf16le && starts_with_mark(first_, Encoding::utf16be)) {
    return Encoding::utf16be;
  }
  if (fixed == Encoding::utf32le && starts_with_mark(first_, Encoding::utf32be)) {
    return Encoding::utf32be;
  }
  return fixed;
}

std::optional<Encoding> likely_encoding(std::string_view bytes) {
  EncodingLook look;
  look.add(bytes);
  look.finish();
  return look.likely();
}

Encoding encoding_to_read(std::string_view bytes, EncodingChoice choice,
                          Encoding fixed) {
  EncodingLook look;
  look.add(bytes);
  look.finish();
  return look.to_read(choice, fixed);
}

namespace {

constexpr std::size_t kLookBytes = std::size_t{1} << 18;

// UTF-8 with no escape byte, told a block at a time; nothing when stopped.
std::optional<bool> is_utf8_without_escape(const std::filesystem::path& file,
                                           const std::stop_token& stop) {
  InputFile in = open_input(file);
  TextDecoder utf8(Encoding::utf8);
  std::string block(kLookBytes, '\0');
  std::string checked;
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    const std::size_t n = in.read(block.data(), block.size());
    if (n == 0) return utf8.finish(checked);
    const std::string_view bytes(block.data(), n);
    if (bytes.find('\x1B') != std::string_view::npos) return false;
    checked.clear();
    if (!utf8.decode(bytes, checked)) return false;
  }
}

}  // namespace

namespace {

// `file` looked at whole, a block at a time; false when `stop` came first.
bool look_at(const std::filesystem::path& file, EncodingLook& look, std::stop_token stop) {
  InputFile in = open_input(file);
  std::string block(kLookBytes, '\0');
  while (const std::size_t n = in.read(block.data(), block.size())) {
    if (stop.stop_requested()) return false;
    look.add(std::string_view(block.data(), n));
  }
  look.finish();
  return true;
}

}  // namespace

std::optional<Encoding> encoding_to_read_file(
    const std::filesystem::path& file, EncodingChoice choice, Encoding fixed,
    std::stop_token stop) {
  if (choice == EncodingChoice::utf8_only) return Encoding::utf8;
  const std::optional<bool> plain = is_utf8_without_escape(file, stop);
  if (!plain) return std::nullopt;
  if (*plain) return Encoding::utf8;
  EncodingLook look;
  if (!look_at(file, look, stop)) return std::nullopt;
  return look.to_read(choice, fixed);
}

std::optional<Encoding> named_encoding_of_file(const std::filesystem::path& file,
                                               std::stop_token stop) {
  const std::optional<bool> plain = is_utf8_without_escape(file, stop);
  if (!plain) return std::nullopt;
  if (*plain) return Encoding::utf8;
  EncodingLook look;
  if (!look_at(file, look, stop)) return std::nullopt;
  return look.named();
}

}  // namespace sorvika

// Reading Japanese text that is not UTF-8: strict decoders for the
// encodings Japanese files come in, the project's own code on every
// platform, so that Windows and Linux read alike (the tables come from
// scripts/make-jis-tables).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvika {

enum class Encoding {
  utf8,
  cp932,       // Shift_JIS as Windows writes it (Windows-31J)
  euc_jp,      // JIS X 0208, JIS X 0212 after 0x8F, half-width kana after 0x8E
  iso2022_jp,  // 7-bit, switched by escape sequences
  utf16le,     // the UTF-16 and UTF-32 forms need their byte-order mark
  utf16be,
  utf32le,
  utf32be,
};

// The name people know it by: "UTF-8", "Shift_JIS", "EUC-JP",
// "ISO-2022-JP", "UTF-16LE", ...
std::string_view encoding_name(Encoding encoding);

struct Decoded {
  // UTF-8; a UTF-16 or UTF-32 byte-order mark becomes a UTF-8 one, so that
  // reading skips it, and a second mark stays text, as in UTF-8.
  std::string text;
  std::size_t bad = std::string::npos;   // offset of the first invalid sequence
};

// Decodes `bytes` as `encoding`. Strictly, decoding stops at the first
// invalid sequence: `bad` is its offset in `bytes` and `text` what came
// before it. Leniently, each invalid sequence becomes U+FFFD and `bad`
// still tells the first. A UTF-16 or UTF-32 text without its byte-order
// mark is invalid at offset 0 (an empty one is empty text). UTF-8 is
// checked and left as it is.
Decoded decode_text(std::string_view bytes, Encoding encoding,
                    bool lenient = false);

// What the user asked for: read as UTF-8 only (nothing), in the named
// encoding ("auto"), or in one encoding.
enum class EncodingChoice { utf8_only, automatic, fixed };

// Parses the command's encoding names ("auto", "utf-8", "cp932",
// "shift_jis", "euc-jp", "iso-2022-jp", "utf-16", "utf-32"), in any case.
struct EncodingRequest {
  EncodingChoice choice;
  Encoding fixed;
};
std::optional<EncodingRequest> parse_encoding_request(std::string_view name);

}  // namespace sorvika

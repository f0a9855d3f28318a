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

// Bytes of one code unit: 2 in UTF-16, 4 in UTF-32, else 1. A line end
// is one code unit in every encoding here.
std::size_t code_unit_bytes(Encoding encoding);

// Decodes a text handed over in parts of any size, as it is read: a
// character cut between two parts is kept until the next (a Shift_JIS
// lead byte, half a UTF-16 surrogate pair, an ISO-2022-JP escape), and
// ISO-2022-JP's character set carries over. Fed the parts of a text, it
// gives what decode_text gives for the whole, with the same offsets.
//
// Strictly, decoding stops at the first invalid sequence: bad() is its
// offset in the whole text and the output holds what came before it.
// Leniently, each invalid sequence becomes U+FFFD and bad() still tells
// the first. A UTF-16 or UTF-32 text without its byte-order mark is
// invalid at offset 0 (an empty one is empty text); its mark becomes a
// UTF-8 one, so that reading skips it, and a second mark stays text, as in
// UTF-8. UTF-8 is checked and given as it is.
class TextDecoder {
 public:
  explicit TextDecoder(Encoding encoding, bool lenient = false);

  // Appends the UTF-8 of the next part of the text to `out`. False once
  // strict decoding has met an invalid sequence (nothing more is decoded).
  bool decode(std::string_view part, std::string& out);
  // The text's end: a character left unfinished is invalid. False as
  // decode() is.
  bool finish(std::string& out);

  // The offset of the first invalid sequence in the whole text, or npos.
  std::size_t bad() const { return bad_; }
  Encoding encoding() const { return encoding_; }

 private:
  enum class Set { ascii, roman, kana, x0208, x0212 };
  // What the bytes at `p` (`n` of them, n > 0) begin with.
  struct Step {
    std::size_t length;  // bytes taken; 0: the next part must tell
    char32_t c;          // a character, or the marks of an invalid sequence
                         // or of an escape (see text_decoding.cpp)
  };
  Step step(const unsigned char* p, std::size_t n, bool at_end);
  // Decodes `bytes`; the bytes of an unfinished character go to carry_.
  void run(std::string_view bytes, bool at_end, std::string& out);
  bool put(const Step& s, std::string& out);
  bool invalid(std::string& out);

  Encoding encoding_;
  bool lenient_;
  bool stopped_ = false;     // strict decoding met an invalid sequence
  bool marked_ = false;      // UTF-16/32: the byte-order mark was looked at
  Set set_ = Set::ascii;     // ISO-2022-JP's current set
  std::size_t offset_ = 0;   // of the next byte to decode, in the whole text
  std::size_t bad_ = std::string::npos;
  std::string carry_;        // an unfinished character's bytes
};

struct Decoded {
  std::string text;
  std::size_t bad = std::string::npos;   // offset of the first invalid sequence
};

// Decodes the whole of `bytes` as `encoding` (see TextDecoder).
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

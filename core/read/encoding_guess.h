// Naming the encoding of a file that is not UTF-8, from the few Japanese
// text comes in, and choosing the encoding a file is read in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "read/text_decoding.h"

namespace sorvika {

// What the bytes of a text tell about its encoding, gathered a part at a
// time, so that a file of any size is looked at in a few blocks' memory.
class EncodingLook {
 public:
  EncodingLook();
  // The next part of the text.
  void add(std::string_view part);
  // The text's end; call it before asking.
  void finish();

  // The encoding the text likely is in (see likely_encoding).
  std::optional<Encoding> likely() const;
  // The encoding to read it in (see encoding_to_read).
  Encoding to_read(EncodingChoice choice, Encoding fixed = Encoding::utf8) const;

  // How much of a decoding looks like Japanese text.
  struct Japanese {
    std::size_t non_ascii = 0;
    std::size_t kana = 0;        // kana and CJK punctuation, U+3000..U+30FF
    std::size_t kanji = 0;
    std::size_t half_width = 0;  // half-width katakana
    std::size_t controls = 0;    // C0 controls but tab and line ends, DEL
    std::size_t ascii_marks = 0; // ASCII letters, digits and signs
  };

 private:
  // Counts of a UTF-8 reading: multi-byte characters that are valid, and
  // bytes where an invalid sequence starts (the look goes on one byte on).
  struct Utf8Tally {
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::string carry;  // an unfinished character
    void scan(std::string_view bytes, bool at_end);
  };
  struct Candidate {
    TextDecoder decoder;
    Japanese look;
  };
  void decode(Candidate& c, std::string_view part, bool at_end);

  std::string first_;      // the first four bytes, for byte-order marks
  std::string last_;       // the last two bytes, for an escape across parts
  bool seven_bit_ = true;
  bool jis_escape_ = false;  // ESC $ B or ESC $ @
  bool escape_ = false;      // any ESC
  Utf8Tally utf8_;
  TextDecoder iso2022_;
  Candidate cp932_;
  Candidate euc_jp_;
  std::string scratch_;
};

// The encoding `bytes` that are not plain UTF-8 are in, one of
// `Encoding`: UTF-16 and UTF-32 by their byte-order marks, ISO-2022-JP by
// its escape sequences in 7-bit text, Shift_JIS or EUC-JP when one of them
// decodes (at least up to a bad byte) into text with kana enough to look
// Japanese, or else when exactly one of them decodes the whole text into
// Japanese characters (kanji, kana, half-width katakana) and nothing that
// text does not hold (controls). Nothing for valid UTF-8, for UTF-8 with
// a few bad bytes, and for bytes that look like no Japanese text (random
// bytes, Latin-1, ...).
std::optional<Encoding> likely_encoding(std::string_view bytes);

// The encoding a file with `bytes` is read in. Valid UTF-8 is always read
// as UTF-8 (except 7-bit ISO-2022-JP, when that is asked for or named);
// otherwise `fixed` for a fixed choice (UTF-16 and UTF-32 taking their
// byte order from the mark), and the named encoding for "auto".
Encoding encoding_to_read(std::string_view bytes, EncodingChoice choice,
                          Encoding fixed = Encoding::utf8);

// The same for the file `file`, read a block at a time: first only to
// tell UTF-8 without an escape byte (which ISO-2022-JP's text would hold),
// which is read as UTF-8 whatever was asked; otherwise looked at whole.
// Nothing when `stop` is asked for before the look is done. Throws
// InputError (see open_input).
std::optional<Encoding> encoding_to_read_file(
    const std::filesystem::path& file, EncodingChoice choice,
    Encoding fixed = Encoding::utf8, std::stop_token stop = {});

}  // namespace sorvika

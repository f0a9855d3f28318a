// Naming the encoding of a file that is not UTF-8, from the few Japanese
// text comes in, and choosing the encoding a file is read in.
#pragma once

#include <optional>
#include <string_view>

#include "read/text_decoding.h"

namespace sorvika {

// The encoding `bytes` that are not plain UTF-8 are in, one of
// `Encoding`: UTF-16 and UTF-32 by their byte-order marks, ISO-2022-JP by
// its escape sequences in 7-bit text, Shift_JIS or EUC-JP when one of them
// decodes (at least up to a bad byte) into text that looks Japanese.
// Nothing for valid UTF-8, for UTF-8 with a few bad bytes, and for bytes
// that look like no Japanese text (random bytes, Latin-1, ...).
std::optional<Encoding> likely_encoding(std::string_view bytes);

// The encoding a file with `bytes` is read in. Valid UTF-8 is always read
// as UTF-8 (except 7-bit ISO-2022-JP, when that is asked for or named);
// otherwise `fixed` for a fixed choice (UTF-16 and UTF-32 taking their
// byte order from the mark), and the named encoding for "auto".
Encoding encoding_to_read(std::string_view bytes, EncodingChoice choice,
                          Encoding fixed = Encoding::utf8);

}  // namespace sorvika
